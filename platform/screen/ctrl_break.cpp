// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl-Break, in one place: it is remembered when the device sees it, acted on at the next
// console write or key read, and ends the program there.
#include <cstdlib>

#include "platform/screen/kit_records.h"

bool ScreenKit::BreakPending() const {
  return breakPending_ || device_.BreakWaiting();
}

void ScreenKit::RememberBreak() {
  breakPending_ = true;
}

// A console write acts on a remembered Ctrl-Break first, as the PC's console output checks for
// it.
void ScreenKit::ConsoleWrite(std::string_view text) {
  if (BreakPending()) {
    ActOnBreak();
  }
  WriteText(text);
}

void ScreenKit::ConsoleWriteLine(std::string_view text) {
  std::string line(text);
  line += "\r\n";
  ConsoleWrite(line);
}

// A Ctrl-Break ends the program: the keys typed ahead are thrown away and "^C" is written with a
// line end, at the cursor, before the handler ends the program. The screen stays as it is.
void ScreenKit::ActOnBreak() {
  breakPending_ = false;
  pendingScan_ = -1;
  device_.FlushKeys();
  WriteText("^C\r\n");
  Refresh();
  if (breakHandler_) {
    breakHandler_();
    return;
  }
  // By default the device gives the terminal back and the program ends.
  device_.Close();
  std::exit(255);
}
