// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/bios_keys.h"
#include "tests/support/kit_on_script.h"

using KeyboardTest = KitTest;

TEST_F(KeyboardTest, ExtendedKeysGiveZeroThenTheScanCode) {
  Keys.Add({KeyF(1), CharKey('a'), KeyUp, KeyEsc, KeyF(10), KeyEnter});
  std::vector<int> read;
  // An extended key takes two reads, so the script can be used up while a scan code is still
  // waiting; KeyPressed covers that half. The six keys here give nine values.
  while (Keys.Remaining() > 0 || Kit.KeyPressed()) {
    read.push_back(Kit.KeyReadChar());
  }
  EXPECT_EQ(read, (std::vector<int>{0, 0x3B, 'a', 0, 0x48, 0x1B, 0, 0x44, 0x0D}));
}

TEST_F(KeyboardTest, CtrlBreakAtAKeyReadEndsTheProgram) {
  Kit.GotoWindowXY(5, 10);
  // The x behind the Ctrl-Break shows that type-ahead is thrown away when the program ends.
  Keys.Add({KeyCtrlBreak, CharKey('x')});
  EXPECT_THROW(Kit.KeyReadChar(), ProgramEnded);
  EXPECT_EQ(Text(10, 5, 6), "^C");
  EXPECT_EQ(Kit.CursorColumn(), 1);  // and a line end
  EXPECT_EQ(Kit.CursorRow(), 11);
  EXPECT_EQ(Keys.Remaining(), 0u);  // the keyboard buffer emptied
}

TEST_F(KeyboardTest, CtrlBreakRememberedIsActedOnAtTheNextConsoleLine) {
  // The menu reads the Ctrl-Break and carries on; the next line written ends the program.
  Menu* menu = Kit.MenuCreate();
  Kit.MenuOpenLevel(1, 2, 1, MenuOrientation::Horizontal, DoubleFrame,
                    {0x1E, 0x1B, 0x1E, 0x7E, 0x1E, 0x0E, 0x19, 0x78}, "");
  Kit.MenuAddItem("Exit", 2, 1, 45, "");
  Keys.Add({KeyCtrlBreak, KeyEnter});
  EXPECT_EQ(Kit.MenuRun(menu), 45u);
  // This key is typed after the menu has returned, so Remaining() being 0 at the end shows that
  // acting on the remembered break emptied the keyboard.
  Keys.Add({CharKey('t')});
  Kit.GotoWindowXY(1, 20);
  EXPECT_THROW(Kit.ConsoleWriteLine("Keyer is loaded"), ProgramEnded);
  EXPECT_EQ(Text(20, 1, 4), "^C  ");  // the line itself is not written
  EXPECT_EQ(Text(3, 2, 6), " Exit");  // the menu stays
  EXPECT_EQ(Keys.Remaining(), 0u);
}

TEST_F(KeyboardTest, CtrlBreakTypedAheadIsActedOnAtTheNextConsoleLine) {
  Keys.Add({KeyCtrlBreak});
  // Nothing has read the Ctrl-Break yet, so the write itself has to look at the waiting keys.
  EXPECT_THROW(Kit.ConsoleWrite("x"), ProgramEnded);
}

// Uses a kit without the fixture and a GoogleTest death test, which runs the block in a child
// process, so the real exit can be observed.
TEST(KeyboardExitTest, CtrlBreakEndsWithExitCode255) {
  EXPECT_EXIT(
      {
        ScriptKeyboard keys({KeyCtrlBreak});
        ScreenKit kit(keys);
        kit.KeyReadChar();
      },
      ::testing::ExitedWithCode(255), "");
}

TEST_F(KeyboardTest, AnotherProgramsTextLeavesARememberedCtrlBreakForTheNextKeyRead) {
  Keys.Add({KeyCtrlBreak, KeyEnter});
  bool yes = Kit.EditYesNo("Sure", 5, 1, 0x07, 'Y');  // reads the Ctrl-Break and keeps it
  EXPECT_TRUE(yes);
  Kit.GotoWindowXY(1, 8);
  Kit.ConsoleWriteUnchecked("bremt ACTIVE\r\n");
  EXPECT_EQ(Text(8, 1, 12), "bremt ACTIVE");
  // The unchecked write puts its text out in full and leaves the break pending; the key read below
  // then ends the program although the script has no keys left.
  EXPECT_TRUE(Kit.BreakPending());
  EXPECT_THROW(Kit.KeyReadChar(), ProgramEnded);
  EXPECT_EQ(Text(9, 1, 2), "^C");
}
