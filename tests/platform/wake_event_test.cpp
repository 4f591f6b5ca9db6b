#include "platform/wake_event.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

TEST(WakeEventTest, AWakeBeforeTheWaitIsKeptAndSeveralCountAsOne) {
  WakeEvent wake;
  ASSERT_TRUE(wake.Valid());
  EXPECT_FALSE(wake.Wait(0));
  wake.Wake();
  wake.Wake();
  EXPECT_TRUE(wake.Wait(0));
  EXPECT_FALSE(wake.Wait(0));
}

TEST(WakeEventTest, DrainTakesThePendingWake) {
  WakeEvent wake;
  wake.Wake();
  wake.Drain();
  EXPECT_FALSE(wake.Wait(0));
  wake.Drain();  // nothing pending: does not block
}

TEST(WakeableThreadTest, StopEndsAThreadWaitingWithoutLimitAndIsIdempotent) {
  WakeEvent wake;
  WakeableThread thread(wake);
  std::atomic<bool> ended = false;
  thread.Start([&] {
    while (!thread.Stopping()) {
      wake.Wait(-1);
    }
    ended = true;
  });
  thread.Stop();
  EXPECT_TRUE(thread.Stopping());
  EXPECT_TRUE(ended);
  thread.Stop();
}

TEST(WakeableThreadTest, StopWithoutStartDoesNothing) {
  WakeEvent wake;
  WakeableThread thread(wake);
  thread.Stop();
  EXPECT_FALSE(thread.Stopping());
}

}  // namespace
