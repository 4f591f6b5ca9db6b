// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/kit_on_script.h"

// Creates, shows, erases and frees text windows through the kit and compares the resulting screen
// cells with expected characters and attributes. The usual path is WindowCreate, WindowShow,
// WindowEraseTop, WindowFree; tests copy Kit.Screen() beforehand so they can prove that untouched
// or restored cells match. Shown windows stack, so the tests also follow which one is on top and
// what state returns when it goes. Make supplies a standard framed window with a shadow, and the
// heap limit is lowered to force failures.
class WindowsTest : public KitTest {
 protected:
  // A prompt-style window: double frame, shadow, columns 3..38, rows 16..18.
  Window* Make(int x2 = 38, int y1 = 16, int y2 = 18, std::string_view header = "") {
    // Shadow and frame characters are settings of the kit, not arguments of WindowCreate, so they
    // are set before the window is made.
    Kit.WindowShadowOn();
    Kit.WindowFrameChars(DoubleFrame);
    // The attributes are, in order, 0x1E for the inside, 0x1B for the frame and 0x1F for the
    // header.
    return Kit.WindowCreate(3, y1, x2, y2, WindowFrame::On, WindowClear::Clear,
                            WindowContents::Discard, 0x1E, 0x1B, 0x1F, header);
  }
};

TEST_F(WindowsTest, ShowDrawsFrameInsideAndShadow) {
  Scribble();
  const VideoBuffer before = Kit.Screen();
  Window* window = Make();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(Kit.WindowShow(window));

  // Columns 3..38 are 36 cells: two corners and 34 cells between them.
  EXPECT_EQ(Text(16, 3, 38), "\xC9" + std::string(34, '\xCD') + "\xBB");
  EXPECT_EQ(Text(17, 3, 38), "\xBA" + std::string(34, ' ') + "\xBA");
  EXPECT_EQ(Text(18, 3, 38), "\xC8" + std::string(34, '\xCD') + "\xBC");
  for (int column = 3; column <= 38; ++column) {
    EXPECT_EQ(Attr(column, 16), 0x1B);
    EXPECT_EQ(Attr(column, 18), 0x1B);
  }
  EXPECT_EQ(Attr(3, 17), 0x1B);
  EXPECT_EQ(Attr(38, 17), 0x1B);
  EXPECT_EQ(Attr(4, 17), 0x1E);
  EXPECT_EQ(Attr(37, 17), 0x1E);

  // Shadow: row 19 from column 5 to 40, columns 39 and 40 on rows 17 and 18; characters kept.
  for (int row = 15; row <= 20; ++row) {
    for (int column = 1; column <= 42; ++column) {
      const bool window = column >= 3 && column <= 38 && row >= 16 && row <= 18;
      // The shadow is the window moved two columns right and one row down: columns 5..40, rows
      // 17..19. Only the part the window does not cover can be seen.
      const bool shadow = (row == 19 && column >= 5 && column <= 40) ||
                          ((column == 39 || column == 40) && (row == 17 || row == 18));
      if (window) {
        continue;
      }
      EXPECT_EQ(Char(column, row), before.At(column, row).Char) << column << "," << row;
      EXPECT_EQ(Attr(column, row), shadow ? 0x07 : before.At(column, row).Attr)
          << column << "," << row;
    }
  }
  // The current text window becomes the inside of the frame, one cell in on each side: 3..38 by
  // 16..18 gives 4..37 by 17..17.
  EXPECT_EQ(Kit.CurrentTextWindow(), (TextWindowRect{4, 17, 37, 17}));
  EXPECT_EQ(Kit.TextAttribute(), 0x1E);
}

TEST_F(WindowsTest, EraseAndFreePutBackEveryCellAndTheConsoleState) {
  Scribble();
  Kit.TextWindow(2, 2, 60, 24);
  Kit.GotoWindowXY(7, 9);
  Kit.SetTextAttribute(0x2A);
  Kit.CursorBlock();
  const VideoBuffer before = Kit.Screen();

  // The two windows overlap in columns 3..30, rows 14..20, so erasing the upper one has to bring
  // back cells of the lower one, not of the scribbled screen.
  Window* lower = Make(50, 10, 20, "Lower");
  Window* upper = Make(30, 14, 22);
  ASSERT_TRUE(Kit.WindowShow(lower));
  Kit.ConsoleWrite("inside the lower window");
  ASSERT_TRUE(Kit.WindowShow(upper));
  // Changed while a window is shown, so the block cursor expected at the end can only come from
  // restored state.
  Kit.CursorHide();
  EXPECT_FALSE(Kit.WindowFree(lower));  // shown, but not on top

  EXPECT_EQ(Kit.WindowEraseTop(), upper);
  EXPECT_TRUE(Kit.WindowFree(upper));
  // With the upper window gone, the inside of the lower one (3..50 by 10..20) is current again.
  EXPECT_EQ(Kit.CurrentTextWindow(), (TextWindowRect{4, 11, 49, 19}));
  EXPECT_EQ(Kit.WindowEraseTop(), lower);
  // An empty stack gives nullptr.
  EXPECT_EQ(Kit.WindowEraseTop(), nullptr);
  EXPECT_TRUE(Kit.WindowFree(lower));

  EXPECT_TRUE(Kit.Screen() == before);
  EXPECT_EQ(Kit.CurrentTextWindow(), (TextWindowRect{2, 2, 60, 24}));
  EXPECT_EQ(Kit.WhereX(), 7);
  EXPECT_EQ(Kit.WhereY(), 9);
  EXPECT_EQ(Kit.TextAttribute(), 0x2A);
  EXPECT_EQ(Kit.CurrentCursorShape(), CursorShape::Block);
  // Both windows and the records of their being shown have been given back to the heap.
  EXPECT_EQ(Kit.HeapUsed(), 0u);
}

TEST_F(WindowsTest, HeaderIsCentredInTheTopFrameLine) {
  Window* window = Make(38, 16, 18, "Keys");  // 34 columns between the corners
  ASSERT_TRUE(Kit.WindowShow(window));
  // Four letters in 34 columns leave 30, so 15 frame characters stand on each side: columns 4..18,
  // then the text in 19..22.
  EXPECT_EQ(Text(16, 19, 22), "Keys");
  EXPECT_EQ(Attr(19, 16), 0x1F);
  EXPECT_EQ(Char(18, 16), 0xCD);
  EXPECT_EQ(Char(23, 16), 0xCD);
}

TEST_F(WindowsTest, ShadowOnlyWhereItFits) {
  Scribble();
  const VideoBuffer before = Kit.Screen();
  Kit.WindowShadowOn();
  struct Case {
    // With X2 = 79 the shadow would need columns 80 and 81; with Y2 = 25 it would need row 26. In
    // both cases the whole shadow is left out, not just the part that does not fit.
    int X1, Y1, X2, Y2;
  } cases[] = {{70, 5, 79, 8}, {10, 20, 30, 25}};  // two columns short; on the last row
  for (const Case& c : cases) {
    Window* window = Kit.WindowCreate(c.X1, c.Y1, c.X2, c.Y2, WindowFrame::On, WindowClear::Clear,
                                      WindowContents::Discard, 0x1E, 0x1B, 0x1E, "");
    ASSERT_TRUE(Kit.WindowShow(window));
    for (int row = 1; row <= ScreenRows; ++row) {
      for (int column = 1; column <= ScreenColumns; ++column) {
        if (column < c.X1 || column > c.X2 || row < c.Y1 || row > c.Y2) {
          ASSERT_EQ(Kit.Screen().At(column, row), before.At(column, row)) << column << "," << row;
        }
      }
    }
    // Puts the screen back for the next case, which is compared with the same copy.
    Kit.WindowFree(Kit.WindowEraseTop());
  }
}

TEST_F(WindowsTest, FailuresAreReportedAndDrawNothing) {
  Kit.WindowShadowOn();
  struct Case {
    // In turn: column 0, column 81, row 26, a frame two columns wide with no inside, and a frame
    // of a single row.
    int X1, Y1, X2, Y2;
  } bad[] = {{0, 16, 38, 18}, {3, 16, 81, 18}, {3, 16, 38, 26}, {10, 5, 11, 9}, {10, 5, 20, 5}};
  for (const Case& c : bad) {
    EXPECT_EQ(Kit.WindowCreate(c.X1, c.Y1, c.X2, c.Y2, WindowFrame::On, WindowClear::Clear,
                               WindowContents::Discard, 0x1E, 0x1B, 0x1E, ""),
              nullptr)
        << c.X1 << "," << c.Y1 << "," << c.X2 << "," << c.Y2;
  }
  EXPECT_FALSE(Kit.WindowShow(nullptr));
  EXPECT_FALSE(Kit.WindowFree(nullptr));

  // The heap cannot hold the window, then it cannot hold the record of the shown window.
  const VideoBuffer before = Kit.Screen();
  // A limit equal to what is in use leaves no room for another allocation.
  Kit.SetHeapLimit(Kit.HeapUsed());
  EXPECT_EQ(Make(), nullptr);
  Kit.SetHeapLimit(SIZE_MAX);
  Window* window = Make();
  ASSERT_NE(window, nullptr);
  // The window itself now exists, so this limit makes the show fail rather than the creation.
  Kit.SetHeapLimit(Kit.HeapUsed());
  EXPECT_FALSE(Kit.WindowShow(window));
  EXPECT_TRUE(Kit.Screen() == before);
  EXPECT_EQ(Kit.CurrentTextWindow(), TextWindowRect{});
  Kit.SetHeapLimit(SIZE_MAX);
  // The failed show left the window usable: with room on the heap the same window can be shown.
  ASSERT_TRUE(Kit.WindowShow(window));
  EXPECT_FALSE(Kit.WindowShow(window));  // already shown
  EXPECT_TRUE(Kit.WindowFree(window));   // taken off the screen first
  EXPECT_TRUE(Kit.Screen() == before);
}

TEST_F(WindowsTest, KeptContentsComeBackAtTheNextShow) {
  Window* window = Kit.WindowCreate(10, 5, 30, 9, WindowFrame::On, WindowClear::Clear,
                                    WindowContents::Keep, 0x1E, 0x1B, 0x1E, "");
  ASSERT_TRUE(Kit.WindowShow(window));
  Kit.ConsoleWrite("kept");
  Kit.WindowEraseTop();
  // The text stood at the first inside cell, column 11 of row 6; erasing uncovers the blank screen
  // there.
  EXPECT_EQ(Text(6, 11, 14), "    ");
  ASSERT_TRUE(Kit.WindowShow(window));
  // The text returns although the window was made with WindowClear::Clear, so keeping contents
  // wins over clearing at the second show.
  EXPECT_EQ(Text(6, 11, 14), "kept");
}
