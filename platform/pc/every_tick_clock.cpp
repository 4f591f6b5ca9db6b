// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/every_tick_clock.h"

// Steps the bus to now, counting events that run a character time or more late, and returns the
// next event's time.
std::optional<int64_t> EveryTickSchedule::Advance(int64_t now) {
  const auto count = [&](int64_t time) {
    if (now - time >= bus_.CharacterNs(bus_.RunningComs() & 1 ? 1 : 2)) {
      ++counts_.MissedDeadlines;
    }
  };
  bus_.Step(now, now, PortBus::Pending::Run, count, [](int64_t) { return false; });
  return bus_.NextEvent();
}
