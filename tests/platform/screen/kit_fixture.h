#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/screen/screen_kit.h"
#include "platform/screen/script_keyboard.h"

// A fresh kit on a script keyboard; a Ctrl-Break that would end the program throws instead.
struct BreakExit {};

class KitTest : public ::testing::Test {
 protected:
  KitTest() {
    kit.OnCtrlBreak([] { throw BreakExit{}; });
  }

  // Characters of columns first..last of a row.
  std::string Text(int row, int first = 1, int last = ScreenColumns) const {
    return kit.Screen().RowText(row).substr(static_cast<size_t>(first - 1),
                                            static_cast<size_t>(last - first + 1));
  }
  uint8_t Attr(int column, int row) const { return kit.Screen().At(column, row).Attr; }
  uint8_t Char(int column, int row) const { return kit.Screen().At(column, row).Char; }

  // Fills the screen with a pattern so that a wrong restore shows.
  void Scribble() {
    for (int row = 1; row <= ScreenRows; ++row) {
      kit.GotoWindowXY(1, row);
      kit.SetTextAttribute(static_cast<uint8_t>(row));
      std::string line;
      for (int column = 1; column <= ScreenColumns; ++column) {
        line += static_cast<char>('0' + (column + row) % 43);
      }
      kit.ConsoleWrite(row == ScreenRows ? line.substr(0, ScreenColumns - 1) : line);
    }
    kit.SetTextAttribute(0x07);
  }

  ScriptKeyboard keys;
  ScreenKit kit{keys};
};
