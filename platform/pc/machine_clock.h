// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <memory>

#include "platform/pc/machine.h"
#include "platform/pc/port_bus.h"
#include "platform/pc/schedule.h"

// The present a machine runs against and the thread (or the test) that keeps it: real time on a
// clock thread, or a virtual count that RunFor moves on. Either drives one Schedule.
class MachineClock : public BusClock {
 public:
  MachineClock(PortBus& bus, std::unique_ptr<Schedule> schedule)
      : bus_(bus), schedule_(std::move(schedule)) {}
  virtual ~MachineClock() = default;

  virtual void Start(Machine::Priority priority) { (void)priority; }
  virtual void Stop() {}
  virtual void RunFor(int64_t span) { (void)span; }
  virtual void SkipFor(int64_t span) { (void)span; }
  virtual void Fill(Machine::ClockStatistics& statistics) = 0;

 protected:
  void FillCounts(Machine::ClockStatistics& statistics) const;
  void SayStalls();

  PortBus& bus_;
  std::unique_ptr<Schedule> schedule_;
};
