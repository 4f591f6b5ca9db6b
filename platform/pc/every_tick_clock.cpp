// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/every_tick_clock.h"

std::optional<int64_t> EveryTickSchedule::Advance(int64_t now) {
  while (true) {
    if (bus_.InterruptPending()) {
      // Raised by an access from outside: taken as soon as the clock looks.
      bus_.RunInterrupts(now);
      continue;
    }
    std::optional<int64_t> next = bus_.NextEvent();
    if (!next || *next > now) {
      return next;
    }
    if (now - *next >= bus_.CharacterNs(bus_.RunningComs() & 1 ? 1 : 2)) {
      ++counts_.MissedDeadlines;
    }
    bus_.RunEvent(*next);
  }
}
