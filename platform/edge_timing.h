// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

// CLOCK_MONOTONIC in nanoseconds: the clock that due times and edge stamps are taken on.
int64_t MonotonicNs();

// How long before an edge's due time the thread that puts it out wakes, to wait out the rest
// on the processor. A thread that has slept through the gap between two edges wakes late by
// what the system's wake-up costs: little on an idle machine of its own, more in a virtual
// machine whose processors halt when idle, much more on a busy one. So the margin follows the
// lateness seen: the peak of the recent wake-ups (falling by 1/32 at each) plus a guard,
// between the bounds. An edge is then on time wherever the wake-ups are steady, and a machine
// that wakes promptly spends little on waiting. timebase_clock_bench shows where edges land.
class EdgeMargin {
 public:
  static constexpr int64_t MinNs = 20'000;
  static constexpr int64_t MaxNs = 500'000;
  static constexpr int64_t GuardNs = 40'000;
  static constexpr int64_t StartNs = 200'000;

  int64_t Ns() const;  // from any thread
  // A wake-up planned for `plannedNs` came at `wokeNs`; from one thread only.
  void Note(int64_t plannedNs, int64_t wokeNs);

 private:
  std::atomic<int64_t> peakNs_ = StartNs - GuardNs;
};

// The sleep of a thread that puts edges out: it polls its own descriptors, and wakes the margin
// before an edge's due time on a timer of its own. A poll's timeout is rounded up in proportion
// to its length at normal priority, which over the gap between two edges is more than the
// margin; a timer's is not.
// The timer is only ever moved earlier until it expires, by the sleeping thread or by the one
// that hands it an edge, so neither can put off the other's wake-up.
class EdgeSleep {
 public:
  enum class Timer { Own, None };
  // Timer::None, or a system that cannot give a timer: the poll's timeout stands in for it.
  explicit EdgeSleep(Timer timer = Timer::Own) : EdgeSleep(timer, ownLock_) {}
  // The timer set under `lock`, the line's own, held for nothing else than a look.
  explicit EdgeSleep(std::mutex& lock) : EdgeSleep(Timer::Own, lock) {}
  ~EdgeSleep();
  EdgeSleep(const EdgeSleep&) = delete;
  EdgeSleep& operator=(const EdgeSleep&) = delete;

  // Waits until one of `polls` is ready, `sleepNs` has passed (negative: no end) or the margin
  // before `edgeDueNs`, or before an edge given to WakeBefore, comes. ppoll's result for
  // `polls`; *edgeTime: an edge's time came (it may since have been withdrawn).
  int Wait(std::vector<pollfd>& polls, int64_t sleepNs, std::optional<int64_t> edgeDueNs,
           bool* edgeTime = nullptr);
  // From another thread: the sleeper wakes by the margin before `edgeDueNs` without being woken
  // now. False without a timer: the caller must wake it.
  bool WakeBefore(int64_t edgeDueNs);
  int64_t MarginNs() const { return margin_.Ns(); }

 private:
  static constexpr int64_t NotArmed = std::numeric_limits<int64_t>::max();
  // False when the timer could not be set.
  bool ArmBy(int64_t wakeAt);
  // After the timer has expired: the time it was set for, and the timer free again.
  int64_t TakeExpiry();

  EdgeSleep(Timer timer, std::mutex& lock);

  EdgeMargin margin_;
  int timer_;  // a timerfd, or -1, when the poll's own timeout stands in
  std::mutex ownLock_;
  std::mutex& armLock_;
  int64_t armedAt_ = NotArmed;  // under armLock_
};

// Waits on the processor until `dueNs`, or until `wanted()` turns false; true when due came.
template <typename Wanted>
bool WaitOutOnProcessor(int64_t dueNs, Wanted wanted) {
  while (MonotonicNs() < dueNs) {
    if (!wanted()) {
      return false;
    }
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  return true;
}
