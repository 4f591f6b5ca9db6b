// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/real_time_clock.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/pc/process_memory.h"

namespace {

constexpr int ClockPriority = 80;  // SCHED_FIFO priority of the clock thread
// How long after an edge posted ahead the clock commits it.
constexpr int64_t AfterPostedNs = 100'000;

}  // namespace

int64_t RealTimeClock::OutsideNow() {
  return MonotonicNs();
}

int64_t RealTimeClock::EdgeDueNs(int64_t time) {
  return time;  // machine time is CLOCK_MONOTONIC
}

void RealTimeClock::OutsideLocked() {
  schedule_->CatchUp(MonotonicNs());
}

// After an outside hold the clock looks again: a plan is gone after a catch-up, and the
// reference's next event may have moved.
void RealTimeClock::OutsideUnlocked() {
  SayStalls();
  Wake();
}

void RealTimeClock::InputsChanged() {
  inputsChanged_.store(true, std::memory_order_release);
  Wake();
}

void RealTimeClock::Start(Machine::Priority priority) {
  bus_.LockForClock();
  if (thread_.joinable()) {
    bus_.UnlockForClock();
    return;
  }
  running_ = true;
  thread_ = std::thread([this, priority] { Run(priority); });
  // What the process has mapped now, the clock thread's stack with it, is locked and faulted
  // in before the clock runs anything (it waits for the interrupt lock held here). Later
  // mappings stay unlocked: the tick touches none of them, and no later stack or heap growth
  // can then fail against the locked-memory limit.
  memoryLocked_ = priority == Machine::Priority::RealTimeWhenAllowed && LockProcessMemory();
  bus_.UnlockForClock();
}

void RealTimeClock::Stop() {
  if (!thread_.joinable()) {
    return;
  }
  running_ = false;
  Wake();
  thread_.join();
}

void RealTimeClock::Fill(Machine::ClockStatistics& statistics) {
  FillCounts(statistics);
  statistics.Wakeups = wakeups_;
  statistics.RealTimePriority = realTimePriority_;
  statistics.MemoryLocked = memoryLocked_;
}

void RealTimeClock::Wake() {
  wakeWord_.fetch_add(1, std::memory_order_release);
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wakeWord_), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr,
          nullptr, 0);
}

// Sleeps until `at` (for ever without one) or a Wake; true when it slept to its time.
bool RealTimeClock::SleepUntil(int64_t* at, uint32_t seen) {
  timespec until{};
  if (at) {
    if (*at <= MonotonicNs()) {
      return true;
    }
    until.tv_sec = *at / 1'000'000'000;
    until.tv_nsec = *at % 1'000'000'000;
  }
  // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline, and any Wake ends it.
  const long result = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wakeWord_),
                              FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen, at ? &until : nullptr,
                              nullptr, FUTEX_BITSET_MATCH_ANY);
  return result != 0 && errno == ETIMEDOUT;
}

// Sleeps until `due` (for ever without one) or a Wake. A line change that is to go out at its
// time (precisely) is waited for from the margin before it; a line that can take it by then
// waits out the rest itself.
void RealTimeClock::WaitUntil(std::optional<int64_t> due, Wait wait, uint32_t seen) {
  if (!due || wait == Wait::Plain) {
    SleepUntil(due ? &*due : nullptr, seen);
    return;
  }
  // A line that has the change puts it out itself; the commit comes a little after, so that
  // this thread's wake-up does not take the processor from the one waiting out the edge.
  int64_t afterEdge = *due + AfterPostedNs;
  if (wait == Wait::Posted) {
    SleepUntil(&afterEdge, seen);
    return;
  }
  int64_t wakeAt = *due - margin_.Ns();
  if (wakeAt > MonotonicNs() && SleepUntil(&wakeAt, seen)) {
    margin_.Note(wakeAt, MonotonicNs());
  }
  if (wakeWord_.load(std::memory_order_acquire) != seen) {
    return;
  }
  bus_.LockForClock();
  const bool posted = schedule_->PostAhead(*due);
  bus_.UnlockForClock();
  if (posted) {
    SleepUntil(&afterEdge, seen);
    return;
  }
  WaitOutOnProcessor(*due, [&] { return wakeWord_.load(std::memory_order_acquire) == seen; });
}

void RealTimeClock::Run(Machine::Priority priority) {
  prctl(PR_SET_TIMERSLACK, 1UL);
  bool fifo = false;
  if (priority == Machine::Priority::RealTimeWhenAllowed) {
    sched_param parameter{};
    parameter.sched_priority = ClockPriority;
    fifo = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
  }
  bus_.LockForClock();
  realTimePriority_ = fifo;
  while (running_) {
    ++wakeups_;
    const int64_t now = MonotonicNs();
    if (inputsChanged_.exchange(false, std::memory_order_acq_rel)) {
      schedule_->InputsChanged(now);
    }
    std::optional<int64_t> due = schedule_->Advance(now);
    // An edge goes to its line at once, to be put out at its time; a line that lags takes it
    // when it has caught up, or the clock posts it at its time.
    const Wait wait = !schedule_->DueIsSeen()      ? Wait::Plain
                      : schedule_->PostAhead(*due) ? Wait::Posted
                                                   : Wait::Precise;
    const uint32_t seen = wakeWord_.load(std::memory_order_acquire);
    bus_.UnlockForClock();
    SayStalls();
    if (running_) {
      WaitUntil(due, wait, seen);
    }
    bus_.LockForClock();
  }
  bus_.UnlockForClock();
}
