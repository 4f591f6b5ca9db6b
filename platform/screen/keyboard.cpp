// BIOS keyboard reading and Ctrl-Break.
#include "platform/screen/kit_parts.h"

KeyWord ScreenKit::ReadKeyWord() {
  Refresh();
  return device_.ReadKey();
}

bool ScreenKit::BreakPending() const {
  return breakPending_ || device_.BreakWaiting();
}

uint8_t ScreenKit::KeyReadChar() {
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

// A Ctrl-Break ends the program: the keys typed ahead are thrown away and "^C" is written with a
// line end, at the cursor, before the handler ends the program. The screen stays as it is.
void ScreenKit::ActOnBreak() {
  breakPending_ = false;
  pendingScan_ = -1;
  device_.FlushKeys();
  WriteText("^C\r\n");
  Refresh();
  breakHandler_();
}
