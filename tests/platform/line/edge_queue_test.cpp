// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/edge_queue.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// The tick serves as the edge's label in these tests; dueNs is a time on the MonotonicNs clock or
// LineEdge::DueNow.
LineEdge Edge(uint64_t tick, int64_t dueNs) {
  return {LineRts, {tick, 0}, dueNs};
}

// Takes every edge whose time has come, in order; the ticks.
std::vector<uint64_t> TakeDue(EdgeQueue& queue) {
  std::vector<uint64_t> ticks;
  while (std::optional<LineEdge> edge = queue.Take(0, [](const LineEdge&) {})) {
    ticks.push_back(edge->At.Tick);
    // Take leaves the device held, and the queue gives out no further edge until Done releases it,
    // so the loop would stop after one edge without this.
    queue.Done();
  }
  return ticks;
}

TEST(EdgeQueueTest, CancelTakesBackOnlyTimedEdgesAfterItsTimeAndSaysWhenOneHasGoneOut) {
  EdgeQueue queue(8);
  const int64_t now = MonotonicNs();
  const int64_t later = now + 10'000'000'000;
  EXPECT_EQ(queue.Push(Edge(1, 1)), EdgeQueue::Pushed::First);  // long due
  EXPECT_EQ(queue.Push(Edge(2, LineEdge::DueNow)), EdgeQueue::Pushed::Behind);
  EXPECT_EQ(queue.Push(Edge(3, later)), EdgeQueue::Pushed::Behind);
  // Edge 3 is due one nanosecond after the cancel's time and goes; edge 1, long due, and the
  // untimed edge 2 stay.
  EXPECT_TRUE(queue.CancelAfter(later - 1)) << "nothing after it has gone out";
  EXPECT_EQ(TakeDue(queue), (std::vector<uint64_t>{1, 2}));
  EXPECT_FALSE(queue.FirstDueNs()) << "the edge after the cancel's time is gone";
  // Taken at its time: a cancel from before that time learns it has gone out.
  queue.Push(Edge(4, now));
  EXPECT_EQ(TakeDue(queue), std::vector<uint64_t>{4});
  // Edge 4 was due at now, which is after now - 1, and it has already been taken. A cancel at now
  // itself does not reach it and succeeds.
  EXPECT_FALSE(queue.CancelAfter(now - 1));
  EXPECT_TRUE(queue.CancelAfter(now));
}

TEST(EdgeQueueTest, WhileSomeoneIsAtTheDeviceNothingElseIsTakenAndAFullQueueKeepsTheNewest) {
  EdgeQueue queue(2);
  ASSERT_TRUE(queue.TakeIdle());
  EXPECT_FALSE(queue.TakeIdle());
  queue.Push(Edge(1, LineEdge::DueNow));
  EXPECT_FALSE(queue.Take(0, [](const LineEdge&) {})) << "the device is taken";
  EXPECT_FALSE(queue.Settled(MonotonicNs()));
  EXPECT_TRUE(queue.Done()) << "one waits";
  queue.Push(Edge(2, LineEdge::DueNow));
  // Edges 1 and 2 fill both places, so edge 3 takes the place of edge 2 and the oldest one is
  // kept.
  EXPECT_EQ(queue.Push(Edge(3, LineEdge::DueNow)), EdgeQueue::Pushed::Full);
  EXPECT_EQ(TakeDue(queue), (std::vector<uint64_t>{1, 3}));
  EXPECT_TRUE(queue.Settled(MonotonicNs()));
  // The device is taken here with no Done to follow, so edge 4 can still be pushed but is not
  // handed out.
  EXPECT_TRUE(queue.TakeForGood());
  queue.Push(Edge(4, LineEdge::DueNow));
  EXPECT_TRUE(TakeDue(queue).empty()) << "closed for good";
}

}  // namespace
