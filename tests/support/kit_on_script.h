// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/screen/screen_kit.h"
#include "platform/screen/script_keyboard.h"
#include "tests/support/key_scripts.h"

// Thrown by the kit's Ctrl-Break handler in tests, in place of ending the program.
struct ProgramEnded : std::runtime_error {
  ProgramEnded() : std::runtime_error("Ctrl-Break ended the program") {}
};

// Where the line editor places its prompts: the kit's default is screen coordinates; the
// utility's start-up switches to window coordinates.
enum class EditPrompts { OnScreen, InWindow };

// A fresh screen kit on a script keyboard, with readers of its screen.
struct KitOnScript {
  explicit KitOnScript(EditPrompts prompts = EditPrompts::OnScreen) {
    Kit.OnCtrlBreak([] { throw ProgramEnded(); });
    Kit.EditWindowRelative(prompts == EditPrompts::InWindow);
  }

  // Characters of columns first..last of a row.
  std::string Text(int row, int first = 1, int last = ScreenColumns) const {
    return Kit.Screen().RowText(row).substr(static_cast<size_t>(first - 1),
                                            static_cast<size_t>(last - first + 1));
  }
  const Cell& At(int column, int row) const { return Kit.Screen().At(column, row); }
  uint8_t Attr(int column, int row) const { return At(column, row).Attr; }
  uint8_t Char(int column, int row) const { return At(column, row).Char; }

  // Fills the screen with a pattern so that a wrong restore shows.
  void Scribble() {
    for (int row = 1; row <= ScreenRows; ++row) {
      Kit.GotoWindowXY(1, row);
      Kit.SetTextAttribute(static_cast<uint8_t>(row));
      std::string line;
      for (int column = 1; column <= ScreenColumns; ++column) {
        line += static_cast<char>('0' + (column + row) % 43);
      }
      Kit.ConsoleWrite(row == ScreenRows ? line.substr(0, ScreenColumns - 1) : line);
    }
    Kit.SetTextAttribute(0x07);
  }

  ScriptKeyboard Keys;
  ScreenKit Kit{Keys};
};

// The same kit as a test fixture.
class KitTest : public ::testing::Test, public KitOnScript {};
