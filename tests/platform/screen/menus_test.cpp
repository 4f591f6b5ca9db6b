// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/kit_on_script.h"

namespace {

// The checks below tie some places to their use: the second value colours the header, the fourth
// the highlight and the sixth the help row.
constexpr MenuColours Bar = {0x1E, 0x1B, 0x1E, 0x7E, 0x1E, 0x0E, 0x19, 0x78};
// Differs from the bar in its item and highlight colours (0x1F and 0x7F), so a level drawn with
// its parent's colours is noticed.
constexpr MenuColours PullDown = {0x1E, 0x1E, 0x1F, 0x7F, 0x1F, 0x0E, 0x19, 0x78};

}  // namespace

// A tree of the utility's shape: a bar with two pull-downs, one of which opens a third level.
class MenusTest : public KitTest {
 protected:
  // Building depends on call order. A level opened after an item belongs to that item, and closing
  // it makes later items go to the level above. Width and height calls apply to the level being
  // built; without them a level is fitted to its items.
  MenusTest() {
    menu = Kit.MenuCreate();
    Kit.MenuOpenLevel(1, 2, 1, MenuOrientation::Horizontal, DoubleFrame, Bar,
                      "<< ZIRKO TSR CW key >>");
    Kit.MenuLevelWidth(80);
    Kit.MenuAddItem("Run", 2, 1, 1, "Running");
    Kit.MenuOpenLevel(3, 4, 1, MenuOrientation::Vertical, DoubleFrame, PullDown, "");
    Kit.MenuLevelHeight(8);
    Kit.MenuAddItem("PTT On/Off", 1, 1, 2, "SWITCH PTT ON/OFF");
    Kit.MenuAddItem("QRQ", 2, 1, 3, "Increase speed");
    Kit.MenuAddItem("QRS", 3, 1, 4, "Decrease speed ");
    Kit.MenuAddItem("Pass TEXT", 4, 1, 5, "Enter text to transmit");
    Kit.MenuCloseLevel();
    Kit.MenuAddItem("Options", 23, 1, 18, "Set parameters");
    Kit.MenuOpenLevel(18, 4, 1, MenuOrientation::Vertical, DoubleFrame, PullDown, "");
    Kit.MenuAddItem("Define F1..F10", 1, 1, 19, "Enter text ");
    Kit.MenuOpenLevel(29, 6, 1, MenuOrientation::Vertical, DoubleFrame, PullDown, "");
    Kit.MenuLevelWidth(22);
    Kit.MenuAddItem("F1", 1, 1, 20, "Enter F1 text");
    Kit.MenuAddItem("F2        ", 2, 1, 21, "Set F2 text");
    Kit.MenuCloseLevel();
    Kit.MenuAddItem("DOT/Character PAUSE", 2, 1, 35, "");
    Kit.MenuAddItem("TONE", 3, 1, 43, "Set tone frequency in Hz");
    Kit.MenuAddItem("TSR Check", 4, 1, 40, "Check if TSR is loaded");
    Kit.MenuCloseLevel();
    Kit.MenuAddItem("About", 50, 1, 44, "SETING UTILITY");
    Kit.MenuAddItem("Exit", 71, 1, 45, "Exit");
    Kit.MenuCloseLevel();
    // Puts the highlight on the first items, the state from which the key scripts count their
    // moves.
    Kit.MenuReset(menu);
  }

  // Feeds a script to the shared menu and returns the chosen item's key. The menu is not reset
  // here, so a second call goes on from where the first one stopped.
  ItemKey Run(const KeyScript& script) {
    Keys.Add(script);
    const ItemKey key = Kit.MenuRun(menu);
    EXPECT_EQ(Keys.Remaining(), 0u) << "keys left over";
    return key;
  }

  Menu* menu;
};

TEST_F(MenusTest, KeyScriptsChooseItems) {
  const KeyWord Break = KeyCtrlBreak, Esc = KeyEsc, Enter = KeyEnter;
  // Expected is the key given to MenuAddItem. Hot keys search from the top of the open level, not
  // from the highlight: q with QRS highlighted still gives QRQ (3). "Enter on Options only opens
  // it" needs three Enters after Right: the first opens Options, the second opens Define, and the
  // third chooses F1 (20).
  struct Case {
    const char* What;
    KeyScript Script;
    ItemKey Expected;
  } cases[] = {
      {"Enter opens Run, Enter chooses", {Enter, Enter}, 2},
      {"Down opens the pull-down", {KeyDown, KeyDown, Enter}, 3},
      {"Up wraps to the last item", {Enter, KeyUp, Enter}, 5},
      {"End and Home", {Enter, KeyEnd, KeyHome, KeyDown, Enter}, 3},
      {"Q reaches only the first of QRQ and QRS", {Enter, CharKey('q')}, 3},
      {"hot keys in upper case too", {Enter, CharKey('Q')}, 3},
      {"the letter ignores the highlight on QRS", {Enter, KeyDown, KeyDown, CharKey('q')}, 3},
      {"QRS only with the highlight", {Enter, KeyDown, KeyDown, Enter}, 4},
      {"bar hot key opens; T reaches TONE, not TSR Check", {CharKey('o'), CharKey('t')}, 43},
      {"third level", {CharKey('o'), CharKey('d'), KeyDown, Enter}, 21},
      {"Esc in Define goes back to Options",
       {CharKey('o'), Enter, Esc, KeyDown, KeyDown, Enter},
       43},
      {"Esc closes the pull-down, Esc on the bar returns its item", {Enter, Esc, Esc}, 1},
      {"F10 on the bar", {KeyRight, KeyF(10)}, 18},
      {"Esc on the bar with Exit highlighted", {KeyLeft, Esc}, 45},
      {"Enter on a bar item without a level", {KeyLeft, KeyLeft, Enter}, 44},
      {"Enter on Options only opens it", {KeyRight, Enter, Enter, Enter}, 20},
      {"Right in a pull-down opens the next bar item's", {Enter, KeyRight, KeyDown, Enter}, 35},
      {"Left from the first pull-down wraps to Exit", {Enter, KeyLeft, Enter}, 45},
      {"Down on a bar item without a level does nothing", {KeyLeft, KeyDown, Enter}, 45},
      {"F10 in a pull-down does nothing", {Enter, KeyF(10), Enter}, 2},
      {"Ctrl-Break is remembered, not acted on", {Break, Enter, Enter}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // A finished run can leave levels open and highlights moved, so both are undone before the
    // next case.
    if (Kit.MenuStatus() == MenuStatusCode::Ok) {
      Kit.MenuErase(menu);
      Kit.MenuReset(menu);
    }
    EXPECT_EQ(Run(c.Script), c.Expected);
  }
  // The last case read a Ctrl-Break without ending the program; it must still be waiting.
  EXPECT_TRUE(Kit.BreakPending());
}

TEST_F(MenusTest, LevelsAreFittedUnlessSizedAndDrawnInTheirColours) {
  // Pictures are taken before a key is handled, so number 1 shows the effect of o and number 2
  // that of d. The three Escs close Define, close Options and leave the bar.
  Run({CharKey('o'), CharKey('d'), KeyEsc, KeyEsc, KeyEsc});
  const VideoBuffer& options = Keys.Screens()[1];  // Options open
  const VideoBuffer& seen = Keys.Screens()[2];     // Define open over it
  auto text = [&](int row, int first, int last, const VideoBuffer& screen) {
    return screen.RowText(row).substr(static_cast<size_t>(first - 1),
                                      static_cast<size_t>(last - first + 1));
  };
  auto textSeen = [&](int row, int first, int last) { return text(row, first, last, seen); };
  // Bar: columns 1..80, rows 2..4, header centred in the top line, items at left + position.
  EXPECT_EQ(textSeen(2, 1, 1), "\xC9");
  EXPECT_EQ(textSeen(2, 80, 80), "\xBB");
  EXPECT_EQ(textSeen(4, 1, 1), "\xC8");
  // The 22-character header takes columns 30..51, leaving 29 columns on either side.
  EXPECT_EQ(textSeen(2, 29, 52), "\xCD<< ZIRKO TSR CW key >>\xCD");
  EXPECT_EQ(seen.At(30, 2).Attr, 0x1B);
  EXPECT_EQ(textSeen(3, 2, 9), " Run    ");
  // The bar's left edge 1 plus position 23 puts the name at column 24.
  EXPECT_EQ(textSeen(3, 24, 30), "Options");
  EXPECT_EQ(seen.At(23, 3).Attr, 0x7E);  // the highlight has a blank each side of the name
  EXPECT_EQ(seen.At(31, 3).Attr, 0x7E);
  EXPECT_EQ(seen.At(32, 3).Attr, 0x1E);
  EXPECT_EQ(seen.At(2, 3).Attr, 0x1E);
  // Options: fitted to "DOT/Character PAUSE" and four items: columns 18..40, rows 4..9.
  EXPECT_EQ(text(4, 18, 18, options), "\xC9");
  // The longest name has 19 characters; two frame columns and a blank on each side make 23, so the
  // level runs from 18 to 40. Four items and two frame rows make rows 4..9.
  EXPECT_EQ(text(4, 40, 40, options), "\xBB");
  EXPECT_EQ(text(9, 18, 18, options), "\xC8");
  EXPECT_EQ(text(9, 40, 40, options), "\xBC");
  EXPECT_EQ(text(6, 18, 40, options), "\xBA DOT/Character PAUSE \xBA");
  // Define: width set to 22 (columns 29..50), fitted to two items (rows 6..9), over Options.
  EXPECT_EQ(textSeen(6, 29, 29), "\xC9");
  EXPECT_EQ(textSeen(6, 50, 50), "\xBB");
  EXPECT_EQ(textSeen(9, 50, 50), "\xBC");
  // Frame, blank, "F1", 17 blanks and frame add up to the set width of 22.
  EXPECT_EQ(textSeen(7, 29, 50), "\xBA F1" + std::string(17, ' ') + "\xBA");
  // In a pull-down the highlight fills the row between the frames, unlike on the bar, where it
  // hugs the name.
  EXPECT_EQ(seen.At(30, 7).Attr, 0x7F);  // the highlight spans the inside
  EXPECT_EQ(seen.At(49, 7).Attr, 0x7F);
  EXPECT_EQ(seen.At(31, 8).Attr, 0x1F);
  EXPECT_EQ(seen.At(29, 7).Attr, 0x1E);
  // The help of the highlighted item across row 1.
  EXPECT_EQ(seen.RowText(1), "Enter F1 text" + std::string(67, ' '));
  for (int column = 1; column <= 80; ++column) {
    EXPECT_EQ(seen.At(column, 1).Attr, 0x0E);
  }
  // Run: height set to 8, rows 4..11.
  Run({KeyHome, KeyEnter, KeyEsc, KeyEsc});
  // The second picture from the end is taken at the first Esc, while the pull-down is still open.
  const VideoBuffer& run = Keys.Screens()[Keys.Screens().size() - 2];
  // Top row 4 and height 8 put the bottom frame in row 11, although four items would need only six
  // rows.
  EXPECT_EQ(run.At(3, 11).Char, 0xC8);
  EXPECT_EQ(run.At(16, 4).Char, 0xBB);  // fitted: "PTT On/Off" and four columns
}

TEST_F(MenusTest, HighlightAndOpenLevelsAreKeptBetweenRuns) {
  EXPECT_EQ(Run({KeyEnter, KeyDown, KeyEnter}), 3u);
  const VideoBuffer afterChoice = Kit.Screen();
  EXPECT_EQ(Text(1), "Increase speed" + std::string(66, ' '));
  EXPECT_EQ(Run({KeyEnter}), 3u);  // still in Run, on QRQ
  // The picture from the second run's key read equals the screen left by the first, so resuming
  // redraws nothing differently.
  EXPECT_TRUE(Keys.Screens().back() == afterChoice);
  // The first Esc closes the pull-down and the second ends the run with the bar item's key.
  EXPECT_EQ(Run({KeyEsc, KeyEsc}), 1u);
  EXPECT_EQ(Run({KeyEnter, KeyEnter}), 3u);  // the pull-down reopens on QRQ
  EXPECT_EQ(Run({CharKey('p')}), 2u);        // a hot key: its help shows while its action runs
  EXPECT_EQ(Text(1), "SWITCH PTT ON/OFF" + std::string(63, ' '));
  Kit.MenuReset(menu);
  // Without this the old pull-down would still be on the screen, and the reset could not be seen
  // to start from the bar.
  Kit.MenuErase(menu);
  EXPECT_EQ(Run({KeyEnter, KeyEnter}), 2u);  // back on the first items
}

TEST_F(MenusTest, CursorHiddenWhileWaitingAndRestored) {
  Kit.CursorBlock();
  // The script keyboard notes the cursor shape at each key read, so the loop below checks the
  // waits and the last line checks the state after the run.
  Run({KeyEnter, KeyEnter});
  for (CursorShape shape : Keys.Shapes()) {
    EXPECT_EQ(shape, CursorShape::Hidden);
  }
  EXPECT_EQ(Kit.CurrentCursorShape(), CursorShape::Block);
}

TEST_F(MenusTest, EraseTakesEveryLevelOffAndPutsTheScreenBack) {
  Scribble();
  const VideoBuffer before = Kit.Screen();
  // Measured after the menu is built, so the comparison covers just what showing its levels
  // allocates. Three levels are open when the menu is erased.
  const size_t heap = Kit.HeapUsed();
  Run({CharKey('o'), CharKey('d'), KeyDown, KeyEnter});
  Kit.MenuErase(menu);
  EXPECT_TRUE(Kit.Screen() == before);
  EXPECT_EQ(Kit.HeapUsed(), heap);
}

TEST_F(MenusTest, OutOfMemoryWhileShowingReadsNoKey) {
  // One 80-column row at two bytes a cell is 160 bytes. The help row is saved first and uses that
  // up, so the failure comes when the bar is to be shown.
  Kit.SetHeapLimit(Kit.HeapUsed() + 80 * 2);  // room for the help row, not the bar
  Keys.Add({KeyEnter});
  EXPECT_EQ(Kit.MenuRun(menu), 0u);
  EXPECT_EQ(Kit.MenuStatus(), MenuStatusCode::OutOfMemory);
  EXPECT_EQ(Keys.Remaining(), 1u);
  // The status stays set, so a second run also gives 0 and leaves the key unread.
  EXPECT_EQ(Kit.MenuRun(menu), 0u);
  EXPECT_EQ(Keys.Remaining(), 1u);
}

TEST(MenuBuildTest, OutOfMemoryWhileBuildingStopsBuildingAndRunning) {
  ScriptKeyboard keys({KeyEnter});
  ScreenKit kit(keys);
  Menu* menu = kit.MenuCreate();
  kit.MenuOpenLevel(1, 2, 1, MenuOrientation::Horizontal, DoubleFrame, Bar, "");
  kit.MenuAddItem("Run", 2, 1, 1, "");
  // With the limit at the present use, the next allocation fails, which happens in the middle of
  // adding an item.
  kit.SetHeapLimit(kit.HeapUsed());
  kit.MenuAddItem("Exit", 10, 1, 45, "");
  EXPECT_EQ(kit.MenuStatus(), MenuStatusCode::OutOfMemory);
  // Lifting the limit shows that the earlier failure persists: memory is available again, yet the
  // menu is neither extended nor run.
  kit.SetHeapLimit(SIZE_MAX);
  kit.MenuAddItem("More", 20, 1, 46, "");  // nothing more is built
  EXPECT_EQ(kit.MenuRun(menu), 0u);
  EXPECT_EQ(keys.Remaining(), 1u);
  // An untouched screen equals a default VideoBuffer, so the refused run drew nothing, not even
  // the help row.
  EXPECT_TRUE(kit.Screen() == VideoBuffer{});
}

TEST(MenuBuildTest, ALevelThatCannotBeShownSetsTheStatus) {
  ScriptKeyboard keys({KeyEnter});
  ScreenKit kit(keys);
  Menu* menu = kit.MenuCreate();
  // From column 70 there are 11 columns left on the screen, too few for the 23-character item, and
  // the level's width is fitted to its items.
  kit.MenuOpenLevel(70, 2, 1, MenuOrientation::Horizontal, DoubleFrame, Bar, "");
  kit.MenuAddItem("Too wide for the screen", 2, 1, 1, "");
  EXPECT_EQ(kit.MenuRun(menu), 0u);
  EXPECT_EQ(kit.MenuStatus(), MenuStatusCode::Invalid);
  EXPECT_EQ(keys.Remaining(), 1u);
  // A null menu gives 0, the same result as a run that failed; the items in these tests have keys
  // from 1 up, so 0 cannot be a choice.
  EXPECT_EQ(kit.MenuRun(nullptr), 0u);
}
