#include "platform/edge_timing.h"

#include <time.h>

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
