// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>

#include "platform/pc/machine_clock.h"

// The clock of tests: a count of nanoseconds from 0 that only RunFor moves on, jumping from
// event to event, so that a minute of keying runs in milliseconds and every run is the same.
class VirtualClock final : public MachineClock {
 public:
  VirtualClock(PortBus& bus, std::unique_ptr<Schedule> schedule)
      : MachineClock(bus, std::move(schedule)) {}

  int64_t OutsideNow() override { return now_; }
  void OutsideLocked() override { schedule_->CatchUp(now_); }
  void OutsideUnlocked() override { SayStalls(); }
  void InputsChanged() override { inputsChanged_ = true; }
  // Virtual time has no place on CLOCK_MONOTONIC: every edge is due as it is posted.
  int64_t EdgeDueNs(int64_t) override { return LineEdge::DueNow; }

  void RunFor(int64_t span) override;
  void SkipFor(int64_t span) override;
  void Fill(Machine::ClockStatistics& statistics) override;

 private:
  int64_t now_ = 0;
  std::atomic<bool> inputsChanged_ = false;
  uint64_t wakeups_ = 0;
};
