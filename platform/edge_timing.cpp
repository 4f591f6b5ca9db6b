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
  return std::clamp(peakNs_ + GuardNs, MinNs, MaxNs);
}

void EdgeMargin::Note(int64_t plannedNs, int64_t wokeNs) {
  // A wake-up later than the bound counts as the bound, so that one stop of the process holds
  // the margin there for a few dozen edges at most.
  const int64_t late = std::clamp<int64_t>(wokeNs - plannedNs, 0, MaxNs);
  peakNs_ = std::max(late, peakNs_ - peakNs_ / 32);
}

EdgeSleep::EdgeSleep() : timer_(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}

EdgeSleep::~EdgeSleep() {
  if (timer_ >= 0) {
    close(timer_);
  }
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
    } else if (sleepNs >= 0 && now + sleepNs < wakeAt) {
      wakeAt = -1;  // the plain timeout comes first
    }
  }
  bool timed = false;
  if (wakeAt >= 0 && timer_ >= 0) {
    uint64_t expired;
    while (read(timer_, &expired, sizeof expired) > 0) {
      // an expiry of an earlier wait that ended otherwise
    }
    const itimerspec at{
        {0, 0},
        {static_cast<time_t>(wakeAt / 1'000'000'000), static_cast<long>(wakeAt % 1'000'000'000)}};
    timed = timerfd_settime(timer_, TFD_TIMER_ABSTIME, &at, nullptr) == 0;
  }
  if (timed) {
    polls.push_back({timer_, POLLIN, 0});
    sleepNs = -1;
  } else if (wakeAt >= 0) {
    sleepNs = wakeAt - now;
  }
  const timespec timeout{static_cast<time_t>(sleepNs / 1'000'000'000),
                         static_cast<long>(sleepNs % 1'000'000'000)};
  int ready = ppoll(polls.data(), polls.size(), sleepNs < 0 ? nullptr : &timeout, nullptr);
  const int64_t woke = MonotonicNs();
  bool noteWake = false;
  if (timed) {
    if (ready > 0 && (polls.back().revents & POLLIN)) {
      --ready;
      noteWake = edge = true;
    }
    polls.pop_back();
  } else if (ready == 0 && wakeAt >= 0) {
    noteWake = edge = true;
  }
  if (noteWake) {
    margin_.Note(wakeAt, woke);
  }
  if (edgeTime) {
    *edgeTime = edge;
  }
  return ready;
}
