#include "platform/edge_timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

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

}  // namespace
