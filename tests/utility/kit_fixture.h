#pragma once

#include <stdexcept>
#include <string>

#include "platform/screen/screen_kit.h"
#include "platform/screen/script_keyboard.h"

// Thrown by the kit's Ctrl-Break handler in tests, in place of ending the program.
struct ProgramEnded : std::runtime_error {
  ProgramEnded() : std::runtime_error("Ctrl-Break ended the program") {}
};

// A fresh screen kit on a script keyboard.
struct KitOnScript {
  ScriptKeyboard Keys;
  ScreenKit Kit{Keys};

  KitOnScript() {
    Kit.OnCtrlBreak([] { throw ProgramEnded(); });
    Kit.EditWindowRelative(true);  // as the utility's start-up sets it
  }

  // Screen text at (column, row), count characters.
  std::string TextAt(int column, int row, int count) const {
    return Kit.Screen().RowText(row).substr(column - 1, count);
  }
  const Cell& At(int column, int row) const { return Kit.Screen().At(column, row); }
};

inline KeyScript operator+(KeyScript a, const KeyScript& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}
