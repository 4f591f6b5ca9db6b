// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/bios_keys.h"
#include "tests/support/kit_on_script.h"

using ConsoleDeviceTest = KitTest;

TEST_F(ConsoleDeviceTest, WritesAtTheCursorInTheTextAttribute) {
  Kit.SetTextAttribute(0x1E);
  Kit.GotoWindowXY(10, 3);
  Kit.ConsoleWrite("Hi");
  EXPECT_EQ(Text(3, 10, 11), "Hi");
  EXPECT_EQ(Attr(10, 3), 0x1E);
  EXPECT_EQ(Attr(12, 3), 0x07);
  EXPECT_EQ(Kit.WhereX(), 12);
  EXPECT_EQ(Kit.WhereY(), 3);
  EXPECT_EQ(Keys.LineOutputText(), "Hi");
}

TEST_F(ConsoleDeviceTest, ControlCharactersActAsOnThePcScreen) {
  Kit.GotoWindowXY(5, 2);
  Kit.ConsoleWrite("abc\bX");  // backspace moves left without erasing
  EXPECT_EQ(Text(2, 5, 7), "abX");
  Kit.ConsoleWrite("\nZ");  // line feed keeps the column
  EXPECT_EQ(Char(8, 3), 'Z');
  Kit.ConsoleWrite("\rY");  // carriage return goes to the first column
  EXPECT_EQ(Char(1, 3), 'Y');
  Kit.ConsoleWrite("\a\a");  // the bell writes nothing
  EXPECT_EQ(Keys.Beeps(), 2);
  EXPECT_EQ(Kit.WhereX(), 2);
  Kit.GotoWindowXY(1, 4);
  Kit.ConsoleWrite("\b");  // not past the window's left edge
  EXPECT_EQ(Kit.WhereX(), 1);
}

TEST_F(ConsoleDeviceTest, WrapsAndScrollsInsideTheTextWindow) {
  Scribble();
  const VideoBuffer before = Kit.Screen();
  Kit.TextWindow(11, 5, 15, 7);
  EXPECT_EQ(Kit.CursorColumn(), 11);
  Kit.SetTextAttribute(0x4F);
  Kit.ConsoleWrite("abcdefgh");  // wraps after five columns
  EXPECT_EQ(Text(5, 11, 15), "abcde");
  EXPECT_EQ(Text(6, 11, 13), "fgh");
  Kit.ConsoleWriteLine("");
  Kit.ConsoleWrite("third");  // fills the last row and wraps, which scrolls
  EXPECT_EQ(Text(5, 11, 15), "fgh" + before.RowText(6).substr(13, 2));
  EXPECT_EQ(Text(6, 11, 15), "third");
  EXPECT_EQ(Text(7, 11, 15), "     ");
  EXPECT_EQ(Attr(13, 7), 0x4F);  // the new line is blank in the TextAttribute
  for (int row = 1; row <= ScreenRows; ++row) {
    for (int column = 1; column <= ScreenColumns; ++column) {
      if (column < 11 || column > 15 || row < 5 || row > 7) {
        ASSERT_EQ(Kit.Screen().At(column, row), before.At(column, row)) << column << "," << row;
      }
    }
  }
}

TEST_F(ConsoleDeviceTest, HighAndLowIntensity) {
  struct Case {
    uint8_t Start, High, Low;
  } cases[] = {{0x07, 0x0F, 0x07}, {0x1E, 0x1E, 0x16}, {0x9A, 0x9A, 0x12}, {0x70, 0x78, 0x70}};
  for (const Case& c : cases) {
    Kit.SetTextAttribute(c.Start);
    Kit.HighVideo();
    EXPECT_EQ(Kit.TextAttribute(), c.High) << int(c.Start);
    Kit.SetTextAttribute(c.Start);
    Kit.LowVideo();
    EXPECT_EQ(Kit.TextAttribute(), c.Low) << int(c.Start);
  }
}

TEST_F(ConsoleDeviceTest, TextWindowClearGotoAndRestore) {
  Scribble();
  Kit.TextWindow(3, 16, 20, 18);
  Kit.SetTextAttribute(0x1E);
  Kit.ClearTextWindow();
  EXPECT_EQ(Text(17, 3, 20), std::string(18, ' '));
  EXPECT_EQ(Attr(20, 18), 0x1E);
  EXPECT_NE(Char(21, 17), ' ');
  EXPECT_EQ(Kit.CursorColumn(), 3);
  Kit.GotoWindowXY(30, 1);  // outside the window: ignored
  EXPECT_EQ(Kit.WhereX(), 1);
  Kit.GotoWindowXY(18, 3);
  EXPECT_EQ(Kit.CursorColumn(), 20);
  EXPECT_EQ(Kit.CursorRow(), 18);

  const TextWindowRect saved = Kit.CurrentTextWindow();
  Kit.TextWindow(0, 1, 10, 10);  // not on the screen: ignored
  EXPECT_EQ(Kit.CurrentTextWindow(), saved);
  Kit.TextWindow(1, 1, 80, 25);
  Kit.GotoWindowXY(19, 17);
  Kit.RestoreTextWindow(saved);  // the cursor stays where it is
  EXPECT_EQ(Kit.CurrentTextWindow(), saved);
  EXPECT_EQ(Kit.CursorColumn(), 19);
  EXPECT_EQ(Kit.CursorRow(), 17);
}
