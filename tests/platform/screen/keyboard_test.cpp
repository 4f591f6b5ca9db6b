#include "platform/screen/bios_keys.h"
#include "tests/platform/screen/kit_fixture.h"

using KeyboardTest = KitTest;

TEST_F(KeyboardTest, ExtendedKeysGiveZeroThenTheScanCode) {
  keys.Add({KeyF(1), CharKey('a'), KeyUp, KeyEsc, KeyF(10), KeyEnter});
  std::vector<int> read;
  while (keys.Remaining() > 0 || kit.KeyPressed()) {
    read.push_back(kit.KeyReadChar());
  }
  EXPECT_EQ(read, (std::vector<int>{0, 0x3B, 'a', 0, 0x48, 0x1B, 0, 0x44, 0x0D}));
}

TEST_F(KeyboardTest, CtrlBreakAtAKeyReadEndsTheProgram) {
  kit.GotoWindowXY(5, 10);
  keys.Add({KeyCtrlBreak, CharKey('x')});
  EXPECT_THROW(kit.KeyReadChar(), BreakExit);
  EXPECT_EQ(Text(10, 5, 6), "^C");
  EXPECT_EQ(kit.CursorColumn(), 1);  // and a line end
  EXPECT_EQ(kit.CursorRow(), 11);
  EXPECT_EQ(keys.Remaining(), 0u);  // the keyboard buffer emptied
}

TEST_F(KeyboardTest, CtrlBreakRememberedIsActedOnAtTheNextConsoleLine) {
  // The menu reads the Ctrl-Break and carries on; the next line written ends the program.
  Menu* menu = kit.MenuCreate();
  kit.MenuOpenLevel(1, 2, 1, MenuOrientation::Horizontal, DoubleFrame,
                    {0x1E, 0x1B, 0x1E, 0x7E, 0x1E, 0x0E, 0x19, 0x78}, "");
  kit.MenuAddItem("Exit", 2, 1, 45, "");
  keys.Add({KeyCtrlBreak, KeyEnter});
  EXPECT_EQ(kit.MenuRun(menu), 45u);
  keys.Add({CharKey('t')});
  kit.GotoWindowXY(1, 20);
  EXPECT_THROW(kit.ConsoleWriteLine("Keyer is loaded"), BreakExit);
  EXPECT_EQ(Text(20, 1, 4), "^C  ");  // the line itself is not written
  EXPECT_EQ(Text(3, 2, 6), " Exit");  // the menu stays
  EXPECT_EQ(keys.Remaining(), 0u);
}

TEST_F(KeyboardTest, CtrlBreakTypedAheadIsActedOnAtTheNextConsoleLine) {
  keys.Add({KeyCtrlBreak});
  EXPECT_THROW(kit.ConsoleWrite("x"), BreakExit);
}

TEST(KeyboardExitTest, CtrlBreakEndsWithExitCode255) {
  EXPECT_EXIT(
      {
        ScriptKeyboard keys({KeyCtrlBreak});
        ScreenKit kit(keys);
        kit.KeyReadChar();
      },
      ::testing::ExitedWithCode(255), "");
}
