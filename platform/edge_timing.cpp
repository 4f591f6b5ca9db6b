// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/edge_timing.h"

#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

int64_t MonotonicNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

int64_t EdgeMargin::Ns() const {
  return std::clamp(peakNs_.load(std::memory_order_relaxed) + GuardNs, MinNs, MaxNs);
}

void EdgeMargin::Note(int64_t plannedNs, int64_t wokeNs) {
  // A wake-up later than the bound counts as the bound, so that one stop of the process holds
  // the margin there for a few dozen edges at most.
  const int64_t late = std::clamp<int64_t>(wokeNs - plannedNs, 0, MaxNs);
  const int64_t peak = peakNs_.load(std::memory_order_relaxed);
  peakNs_.store(std::max(late, peak - peak / 32), std::memory_order_relaxed);
}

EdgeSleep::EdgeSleep(Timer timer, std::mutex& lock)
    : timer_(timer == Timer::Own ? timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)
                                 : -1),
      armLock_(lock) {}

EdgeSleep::~EdgeSleep() {
  if (timer_ >= 0) {
    close(timer_);
  }
}

bool EdgeSleep::ArmBy(int64_t wakeAt) {
  std::lock_guard guard(armLock_);
  if (armedAt_ <= wakeAt) {
    return true;  // it wakes earlier already, and then looks again
  }
  const itimerspec at{
      {0, 0},
      {static_cast<time_t>(wakeAt / 1'000'000'000), static_cast<long>(wakeAt % 1'000'000'000)}};
  if (timerfd_settime(timer_, TFD_TIMER_ABSTIME, &at, nullptr) != 0) {
    return false;
  }
  armedAt_ = wakeAt;
  return true;
}

int64_t EdgeSleep::TakeExpiry() {
  std::lock_guard guard(armLock_);
  uint64_t expired;
  while (read(timer_, &expired, sizeof expired) > 0) {
  }
  const int64_t armed = armedAt_;
  armedAt_ = NotArmed;
  return armed;
}

bool EdgeSleep::WakeBefore(int64_t edgeDueNs) {
  return timer_ >= 0 && ArmBy(edgeDueNs - margin_.Ns());
}

int EdgeSleep::Wait(std::vector<pollfd>& polls, int64_t sleepNs, std::optional<int64_t> edgeDueNs,
                    bool* edgeTime) {
  bool edge = false;
  const int64_t now = MonotonicNs();
  int64_t wakeAt = -1;
  if (edgeDueNs) {
    wakeAt = *edgeDueNs - margin_.Ns();
    if (wakeAt <= now) {
      edge = true;
      sleepNs = 0;  // only a look at the descriptors
      wakeAt = -1;
    }
  }
  // The timer is watched even without an edge of this thread's own: another thread may set it.
  const bool timed = timer_ >= 0 && (wakeAt < 0 || ArmBy(wakeAt));
  bool edgeTimeout = false;
  if (timed) {
    polls.push_back({timer_, POLLIN, 0});
  } else if (wakeAt >= 0 && (sleepNs < 0 || now + sleepNs >= wakeAt)) {
    sleepNs = wakeAt - now;
    edgeTimeout = true;
  }
  const timespec timeout{static_cast<time_t>(sleepNs / 1'000'000'000),
                         static_cast<long>(sleepNs % 1'000'000'000)};
  int ready = ppoll(polls.data(), polls.size(), sleepNs < 0 ? nullptr : &timeout, nullptr);
  const int64_t woke = MonotonicNs();
  if (timed) {
    if (ready > 0 && (polls.back().revents & POLLIN)) {
      --ready;
      edge = true;
      const int64_t armed = TakeExpiry();
      if (armed != NotArmed) {
        margin_.Note(armed, woke);
      }
    }
    polls.pop_back();
  } else if (ready == 0 && edgeTimeout) {
    edge = true;
    margin_.Note(wakeAt, woke);
  }
  if (edgeTime) {
    *edgeTime = edge;
  }
  return ready;
}
