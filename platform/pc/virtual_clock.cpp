// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/virtual_clock.h"

void VirtualClock::RunFor(int64_t span) {
  bus_.LockForClock();
  const int64_t end = now_ + span;
  if (inputsChanged_.exchange(false)) {
    schedule_->InputsChanged(now_);
  }
  while (true) {
    ++wakeups_;
    std::optional<int64_t> next = schedule_->Advance(now_);
    if (!next || *next > end) {
      break;
    }
    now_ = std::max(now_, *next);
  }
  now_ = end;
  bus_.UnlockForClock();
  SayStalls();
}

// Time passes and the clock does not run, as when the process is stopped.
void VirtualClock::SkipFor(int64_t span) {
  bus_.LockForClock();
  now_ += span;
  bus_.UnlockForClock();
}

void VirtualClock::Fill(Machine::ClockStatistics& statistics) {
  FillCounts(statistics);
  statistics.Wakeups = wakeups_;
}
