// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/pc/port_bus.h"
#include "platform/pc/schedule.h"

// The reference: every event runs at its own time, one by one, as the hardware would; late
// events run back to back. The run-ahead clock must give exactly what this one gives.
class EveryTickSchedule final : public Schedule {
 public:
  explicit EveryTickSchedule(PortBus& bus) : bus_(bus) {}

  std::optional<int64_t> Advance(int64_t now) override;
  void CatchUp(int64_t) override {}        // every event has already run at its time
  void InputsChanged(int64_t) override {}  // every tick reads the inputs

 private:
  PortBus& bus_;
};
