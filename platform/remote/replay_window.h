// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The sequence numbers seen from one session of the other end: the highest, and which of the 63
// below it. A number is taken once; one at or below the window's floor is refused, so that a
// recorded packet played again changes nothing while reordered ones still count.
class ReplayWindow {
 public:
  static constexpr uint64_t Width = 64;
  // True, and the number is marked, when it is new; false for a repeat, 0, or one too old.
  bool Take(uint64_t sequence);
  void Reset() { highest_ = 0, seen_ = 0; }

 private:
  uint64_t highest_ = 0;
  uint64_t seen_ = 0;  // bit n: highest_ - n has been taken
};
