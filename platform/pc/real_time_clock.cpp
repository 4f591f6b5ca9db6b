#include "platform/pc/real_time_clock.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <climits>

#include "platform/pc/process_memory.h"

namespace {

constexpr int ClockPriority = 80;  // SCHED_FIFO priority of the clock thread

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

int64_t RealTimeClock::OutsideNow() {
  return MonotonicNs();
}

void RealTimeClock::OutsideLocked() {
  if (runAhead_) {
    schedule_->CatchUp(MonotonicNs());
  }
}

void RealTimeClock::OutsideUnlocked(bool changed) {
  SayStalls();
  // The plan is gone after a catch-up; the reference clock only needs to look again after a
  // change.
  if (runAhead_ || changed) {
    Wake();
  }
}

void RealTimeClock::InputsChanged() {
  if (runAhead_) {
    inputsChanged_.store(true, std::memory_order_release);
    Wake();
  }
}

void RealTimeClock::Start(Machine::Priority priority) {
  bus_.LockQuietly();
  if (thread_.joinable()) {
    bus_.UnlockQuietly();
    return;
  }
  running_ = true;
  thread_ = std::thread([this, priority] { Run(priority); });
  // What the process has mapped now, the clock thread's stack with it, is locked and faulted
  // in before the clock runs anything (it waits for the interrupt lock held here). Later
  // mappings stay unlocked: the tick touches none of them, and no later stack or heap growth
  // can then fail against the locked-memory limit.
  memoryLocked_ = priority == Machine::Priority::RealTimeWhenAllowed && LockProcessMemory();
  bus_.UnlockQuietly();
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

// Sleeps until `due` (for ever without one) or a Wake. Before a change the world sees it wakes
// a little early and waits out the rest on the processor.
void RealTimeClock::WaitUntil(std::optional<int64_t> due, bool precisely, uint32_t seen) {
  timespec until{};
  timespec* timeout = nullptr;
  const int64_t early = precisely ? WakeEarlyNs : 0;
  if (due) {
    const int64_t wakeAt = *due - early;
    if (wakeAt <= MonotonicNs()) {
      timeout = nullptr;
    } else {
      until.tv_sec = wakeAt / 1'000'000'000;
      until.tv_nsec = wakeAt % 1'000'000'000;
      timeout = &until;
    }
  }
  if (!due || timeout) {
    // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC deadline, and any Wake ends it.
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&wakeWord_),
            FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, seen, timeout, nullptr, FUTEX_BITSET_MATCH_ANY);
  }
  if (due && early > 0 && wakeWord_.load(std::memory_order_acquire) == seen) {
    // A device thread that waits for the edge itself gets it now, so that its own wake-up is
    // not on the edge's way; it is taken back if anything comes first.
    bus_.LockAsClock();
    schedule_->HandAhead(*due);
    bus_.UnlockAsClock();
  }
  if (due && early > 0) {
    while (MonotonicNs() < *due && wakeWord_.load(std::memory_order_acquire) == seen) {
      Relax();
    }
  }
}

void RealTimeClock::Run(Machine::Priority priority) {
  prctl(PR_SET_TIMERSLACK, 1UL);
  bool fifo = false;
  if (priority == Machine::Priority::RealTimeWhenAllowed) {
    sched_param parameter{};
    parameter.sched_priority = ClockPriority;
    fifo = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameter) == 0;
  }
  bus_.LockAsClock();
  realTimePriority_ = fifo;
  while (running_) {
    ++wakeups_;
    const int64_t now = MonotonicNs();
    if (inputsChanged_.exchange(false, std::memory_order_acq_rel)) {
      schedule_->InputsChanged(now);
    }
    std::optional<int64_t> due = schedule_->Advance(now);
    const bool precisely = schedule_->DueIsSeen();
    const uint32_t seen = wakeWord_.load(std::memory_order_acquire);
    bus_.UnlockAsClock();
    SayStalls();
    if (running_) {
      WaitUntil(due, precisely, seen);
    }
    bus_.LockAsClock();
  }
  bus_.UnlockAsClock();
}
