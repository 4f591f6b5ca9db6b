// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The machine's timeline: machine time of "now" for the device being served, and the origin
// that every record counts from (line changes, traces, the side-tone), which is the moment a
// UART's transmitter first starts (the first activation of the timebase). Machine time runs in
// step with the clock's present, on while the timebase is off; a stall moves the characters
// under way later by the delay instead of letting them run back to back.
struct Timeline {
  int64_t Now = 0;
  bool Started = false;
  int64_t Origin = 0;

  void MarkStart(int64_t time) {
    if (!Started) {
      Started = true;
      Origin = time;
    }
  }
  // Nanoseconds since the origin; changes before it count as 0.
  int64_t Since(int64_t time) const { return Started && time > Origin ? time - Origin : 0; }
};
