// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/wake_event.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>

namespace {

// Checks that a wake-up is remembered until a wait or a drain takes it, and that a thread blocked
// on one can be stopped. WakeableThread shares the WakeEvent with its body, which loops on
// Stopping() and waits without limit in between. Stop must therefore both set the flag and end the
// wait. The last test repeats this in a child process that has no descriptors left.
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
  // Stop joins the thread, so the flag set after the loop is already visible.
  EXPECT_TRUE(ended);
  thread.Stop();
}

TEST(WakeableThreadTest, StopWithoutStartDoesNothing) {
  WakeEvent wake;
  WakeableThread thread(wake);
  thread.Stop();
  EXPECT_FALSE(thread.Stopping());
}

TEST(WakeableThreadTest, WithoutAnEventfdAStopIsStillSeen) {
  pid_t child = fork();
  if (child == 0) {
    // No descriptor left: the eventfd cannot be made.
    int next = dup(0);
    close(next);
    // The number just freed was the lowest available. If it was 3, a limit of 3 allows only 0..2,
    // which are taken.
    rlimit none{static_cast<rlim_t>(next), static_cast<rlim_t>(next)};
    setrlimit(RLIMIT_NOFILE, &none);
    WakeEvent wake;
    WakeableThread thread(wake);
    thread.Start([&] {
      while (!thread.Stopping()) {
        wake.Wait(-1);
      }
    });
    thread.Stop();
    _exit(wake.Valid() ? 2 : 0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "2: the eventfd was made after all";
}

}  // namespace
