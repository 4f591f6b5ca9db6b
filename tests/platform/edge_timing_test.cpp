// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/edge_timing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int64_t Second = 1'000'000'000;

// One Wait of a sleeper with nothing else to watch, in a thread of its own.
std::future<bool> SleepOnce(EdgeSleep& sleep, std::optional<int64_t> ownEdgeDueNs) {
  return std::async(std::launch::async, [&sleep, ownEdgeDueNs] {
    std::vector<pollfd> polls;
    bool edgeTime = false;
    sleep.Wait(polls, -1, ownEdgeDueNs, &edgeTime);
    return edgeTime;
  });
}

// An edge handed by another thread wakes the sleeper by its margin, whichever of the two set
// the timer first: an earlier edge is never put off by a later one, from either side.
TEST(EdgeSleepTest, AnEdgeHandedFromAnotherThreadWakesTheSleeperAndNoLaterOneDelaysIt) {
  const struct {
    const char* Name;
    std::optional<int64_t> OwnDueFromNow;  // the sleeper's own edge, if any
    bool HandedBeforeTheSleep;             // else the near edge comes while it sleeps
    bool LaterOneHandedAfter;              // a far edge handed after the near one
  } cases[] = {
      {"no edge of its own", std::nullopt, false, false},
      {"its own edge later", 30 * Second, false, false},
      {"a later one handed while it sleeps", std::nullopt, false, true},
      {"handed before its own later one", 30 * Second, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EdgeSleep sleep;
    const int64_t now = MonotonicNs();
    if (c.HandedBeforeTheSleep) {
      ASSERT_TRUE(sleep.WakeBefore(now + 10'000'000));
    }
    auto woke =
        SleepOnce(sleep, c.OwnDueFromNow ? std::optional(now + *c.OwnDueFromNow) : std::nullopt);
    if (!c.HandedBeforeTheSleep) {
      ASSERT_TRUE(sleep.WakeBefore(MonotonicNs() + 10'000'000));
    }
    if (c.LaterOneHandedAfter) {
      ASSERT_TRUE(sleep.WakeBefore(MonotonicNs() + 30 * Second));
    }
    ASSERT_EQ(woke.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(woke.get());
  }
}

// Whether the sleeper has a timer of its own or the poll's timeout stands in for it, a wait ends
// for its own edge, for a plain timeout (not taken for the edge) and for a ready descriptor.
TEST(EdgeSleepTest, AWaitEndsTheSameWayWithOrWithoutATimerOfItsOwn) {
  const struct {
    const char* Name;
    int64_t EdgeFromNow;
    int64_t SleepNs;  // far beyond the edge where the edge is to end the wait
    bool DescriptorReady;
    int Ready;
    bool EdgeTime;
  } cases[] = {
      {"its edge comes", 10'000'000, 10 * Second, false, 0, true},
      {"its edge is inside the margin already", 0, 10 * Second, false, 0, true},
      {"a plain timeout before its edge", 30 * Second, 5'000'000, false, 0, false},
      {"a descriptor before its edge", 30 * Second, -1, true, 1, false},
  };
  for (EdgeSleep::Timer timer : {EdgeSleep::Timer::Own, EdgeSleep::Timer::None}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (timer == EdgeSleep::Timer::Own ? ", own timer" : ""));
      EdgeSleep sleep(timer);
      EXPECT_EQ(sleep.WakeBefore(MonotonicNs() + 30 * Second), timer == EdgeSleep::Timer::Own);
      int pipeFds[2];
      ASSERT_EQ(pipe(pipeFds), 0);
      if (c.DescriptorReady) {
        ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
      }
      std::vector<pollfd> polls{{pipeFds[0], POLLIN, 0}};
      bool edgeTime = !c.EdgeTime;
      EXPECT_EQ(sleep.Wait(polls, c.SleepNs, MonotonicNs() + c.EdgeFromNow, &edgeTime), c.Ready);
      EXPECT_EQ(edgeTime, c.EdgeTime);
      EXPECT_EQ(polls.size(), 1u);
      close(pipeFds[0]);
      close(pipeFds[1]);
    }
  }
}

}  // namespace
