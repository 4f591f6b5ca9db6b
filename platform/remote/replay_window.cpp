// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/remote/replay_window.h"

// Keeps bit 0 on the highest number taken: after 10, taking 12 shifts the map by two, so 11 still
// passes once.
bool ReplayWindow::Take(uint64_t sequence) {
  if (sequence == 0) {
    return false;
  }
  if (sequence > highest_) {
    const uint64_t ahead = sequence - highest_;
    // A shift by 64 or more is undefined, so a jump that far empties the map instead.
    seen_ = ahead >= Width ? 0 : seen_ << ahead;
    seen_ |= 1;
    highest_ = sequence;
    return true;
  }
  const uint64_t behind = highest_ - sequence;
  if (behind >= Width || (seen_ >> behind) & 1) {
    return false;
  }
  seen_ |= uint64_t{1} << behind;
  return true;
}
