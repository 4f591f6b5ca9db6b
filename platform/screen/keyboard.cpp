// SPDX-License-Identifier: GPL-3.0-or-later
// BIOS keyboard reading; a Ctrl-Break read here goes to its owner (ctrl_break.cpp).
#include "platform/screen/kit_records.h"

KeyWord ScreenKit::ReadKeyWord() {
  Refresh();
  return device_.ReadKey();
}

uint8_t ScreenKit::KeyReadChar() {
  // The second half of an extended key goes out before the Ctrl-Break check, so its 0 and scan
  // code are not split here; the exchange resets to -1, since 0 would still count as pending.
  if (pendingScan_ >= 0) {
    return static_cast<uint8_t>(std::exchange(pendingScan_, -1));
  }
  if (BreakPending()) {
    ActOnBreak();
    return CharCtrlC;
  }
  const KeyWord key = ReadKeyWord();
  if (key == KeyCtrlBreak) {
    ActOnBreak();
    return CharCtrlC;
  }
  if (KeyChar(key) == 0) {
    pendingScan_ = KeyScan(key);
  }
  return KeyChar(key);
}

bool ScreenKit::KeyPressed() {
  if (pendingScan_ >= 0) {
    return true;
  }
  Refresh();
  return device_.KeyWaiting();
}
