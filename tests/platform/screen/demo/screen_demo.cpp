// SPDX-License-Identifier: GPL-3.0-or-later
// A small program on the terminal presenter for the terminal test: a framed window with a shadow
// and a header, and below it the BIOS codes of every key typed ("q" ends, Ctrl-C ends with 255).
#include <cstdio>

#include "platform/screen/screen_kit.h"
#include "platform/screen/terminal_presenter.h"

namespace {
std::string Hex(uint8_t value) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}
}  // namespace

int main() {
  auto terminal = MakeTerminalPresenter();
  ScreenKit kit(*terminal);
  kit.Refresh();  // take the screen over before writing on it
  kit.SetTextAttribute(0x07);
  kit.ClearTextWindow();
  kit.TextWindow(1, 1, 80, 2);
  kit.SetTextAttribute(0x0E);
  kit.ConsoleWrite("Screen test: press keys; q ends.");
  kit.WindowShadowOn();
  kit.WindowFrameChars(DoubleFrame);
  Window* window = kit.WindowCreate(3, 4, 40, 16, WindowFrame::On, WindowClear::Clear,
                                    WindowContents::Discard, 0x1E, 0x1B, 0x1F, " Keys ");
  if (window == nullptr || !kit.WindowShow(window)) {
    return 1;
  }
  kit.CursorHide();
  for (;;) {
    const uint8_t character = kit.KeyReadChar();
    if (character == 'q') {
      break;
    }
    std::string line = "Key " + Hex(character);
    if (character == 0) {
      line += " " + Hex(kit.KeyReadChar());
    }
    kit.ConsoleWriteLine(line);
  }
  kit.WindowFree(kit.WindowEraseTop());
  return 0;
}
