// SPDX-License-Identifier: GPL-3.0-or-later
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/kit_on_script.h"
#include "utility/menu_build.h"

namespace {

// Checks the utility's menu tree twice. First BuildMenu runs against a recorder that turns each
// kit call into a line of text, and the lines are compared with a written-out list. Then it runs
// against the real screen kit, where each level is opened by its hot keys and its window is
// inspected on the screen. The first test pins down what the kit is told, the second what the kit
// makes of it, so a change to the menu usually has to be carried into both tables.
std::string Hex(std::span<const uint8_t> bytes) {
  std::string out;
  // Room for two hex digits, the space and the terminating zero.
  char one[4];
  for (uint8_t b : bytes) {
    std::snprintf(one, sizeof one, "%02X ", b);
    out += one;
  }
  // Drops the space after the last byte; the guard is needed because pop_back on an empty string
  // is undefined.
  if (!out.empty())
    out.pop_back();
  return out;
}

// Writes down every menu kit call BuildMenu makes, one line each.
struct RecordingMenuKit {
  std::vector<std::string> Calls;
  // Only a recognisable address to compare with. It points at no Menu, so it must never be
  // dereferenced.
  Menu* const Made = reinterpret_cast<Menu*>(0x1234);

  Menu* MenuCreate() {
    Calls.push_back("create");
    return Made;
  }
  void MenuOpenLevel(int left, int top, int helpRow, MenuOrientation orientation,
                     const FrameChars& frame, const MenuColours& colours, std::string_view header) {
    // The wording and spacing must match ExpectedCalls exactly, since whole lines are compared.
    // Quotes around the header make an empty one visible as "".
    Calls.push_back("open " + std::to_string(left) + "," + std::to_string(top) + " help " +
                    std::to_string(helpRow) +
                    (orientation == MenuOrientation::Horizontal ? " horizontal" : " vertical") +
                    " frame " + Hex(frame) + " colours " + Hex(colours) + " \"" +
                    std::string(header) + "\"");
  }
  void MenuLevelWidth(int width) { Calls.push_back("width " + std::to_string(width)); }
  void MenuLevelHeight(int height) { Calls.push_back("height " + std::to_string(height)); }
  void MenuAddItem(std::string_view name, int displayPos, int hotKeyPos, ItemKey key,
                   std::string_view help) {
    // The quotes also show blanks at the end of a name or help text, which count as part of the
    // item.
    Calls.push_back("item \"" + std::string(name) + "\" " + std::to_string(displayPos) + " hot " +
                    std::to_string(hotKeyPos) + " key " + std::to_string(key) + " \"" +
                    std::string(help) + "\"");
  }
  void MenuCloseLevel() { Calls.push_back("close"); }
  // The pointer is compared rather than printed, so the expected line needs no address.
  void MenuReset(Menu* menu) { Calls.push_back(menu == Made ? "reset" : "reset of another menu"); }
};

// Follows the order of the kit's frame characters: the two left corners, the two right corners,
// then the horizontal and the vertical line.
const std::string DoubleLine = "frame C9 C8 BB BC CD BA";
const std::string Bar = " colours 1E 1B 1E 7E 1E 0E 19 78";
// Differs from the bar's colours in the second to fifth bytes only.
const std::string PullDown = " colours 1E 1E 1F 7F 1F 0E 19 78";

// Item("Run", 2, 1, "Running LUMINTAR") gives: item "Run" 2 hot 1 key 1 "Running LUMINTAR". The
// hot key position is fixed at 1, so an item with another one needs its line written out.
std::string Item(const char* name, int position, int key, const char* help) {
  return "item \"" + std::string(name) + "\" " + std::to_string(position) + " hot 1 key " +
         std::to_string(key) + " \"" + help + "\"";
}

// The whole tree, in the order the kit must be told it.
const std::vector<std::string> ExpectedCalls = {
    "create",
    "open 1,2 help 1 horizontal " + DoubleLine + Bar + " \"<< ZIRKO TSR CW key >>\"",
    "width 80",
    Item("Run", 2, 1, "Running LUMINTAR"),
    "open 3,4 help 1 vertical " + DoubleLine + PullDown + " \"\"",
    "height 18",
    Item("PTT On/Off", 1, 2, "SWITCH PTT ON/OFF"),
    Item("QRQ", 2, 3, "Increase speed"),
    Item("QRS", 3, 4, "Decrease speed "),
    Item("Pass TEXT", 4, 5, "Enter text to transmit"),
    Item("SELECT KBD", 5, 6, "Transmit characters from keyboard, <ESC> to stop"),
    Item("F1 text", 6, 8, "Send F1 preset text"),
    Item("F2 text", 7, 9, "Send F2 preset text"),
    Item("F3 text", 8, 10, "Send F3 preset text"),
    Item("F4 text", 9, 11, "Send F4 preset text"),
    Item("F5 text", 10, 12, "Send f5 preset text"),
    Item("F6 text", 11, 13, "send f6 preset text"),
    Item("F7 text", 12, 14, "Send F7 preset text"),
    Item("F8 text", 13, 15, "Send F8 preset text"),
    Item("F9 text", 14, 16, "Send F9 preset text"),
    Item("F10 text", 15, 17, "Send F10 preset text"),
    "close",
    Item("Options", 23, 18, "Set parameters"),
    "open 18,4 help 1 vertical " + DoubleLine + PullDown + " \"\"",
    Item("Define F1..F10", 1, 19, "Enter text "),
    "open 29,6 help 1 vertical " + DoubleLine + PullDown + " \"\"",
    "width 22",
    Item("F1", 1, 20, "Enter F1 text"),
    Item("F2        ", 2, 21, "Set F2 text"),
    Item("F3", 3, 22, ""),
    Item("F4", 4, 23, ""),
    Item("F5", 5, 24, ""),
    Item("F6", 6, 25, ""),
    Item("F7", 7, 26, ""),
    Item("F8", 8, 27, ""),
    Item("F9", 9, 28, ""),
    Item("F10", 10, 29, ""),
    "close",
    Item("PTT Delay", 2, 32, "Set PTT delay in mS"),
    Item("DOT/DASH ratio", 3, 33, "Set Dot/Dash ratio"),
    Item("DOT/PAUSE ratio", 4, 34, "Set Dot to pause ratio (0.5 - 2)"),
    Item("DOT/Character PAUSE", 5, 35, "Set DOT to Character pause ratio"),
    Item("VOXDELAY", 6, 36, "Set VOX delay"),
    Item("SQUEEZE ", 7, 37, "Enable / disable iambic keying"),
    Item("PRESET SPEED", 8, 38, "Preset speed aprox. char/min (15-250)"),
    Item("PADDLE INTERFACE", 9, 39, "Padle iface enable/disable"),
    Item("TSR Check", 10, 40, "Check if TSR is loaded"),
    Item("ACTIVATE COMPORT", 11, 41, "Activate COM port interrupt triger"),
    Item("DEACTIVATE COMPORT", 12, 42, "Deactivate TSR COMPORT trigger"),
    Item("TONE", 13, 43, "Set tone frequency in Hz"),
    Item("SPEAKER MONITOR", 14, 46, "Monitor enable/disable"),
    "close",
    Item("About", 50, 44, "SETING UTILITY FOR TORBA PROGRAM"),
    Item("Exit", 71, 45, "Exit LUMINTAR"),
    "close",
    "reset",
};

TEST(MenuTree, BuildMenuHandsTheKitEveryLevelAndItemInOrder) {
  RecordingMenuKit kit;
  EXPECT_EQ(BuildMenu(kit), kit.Made);
  // Order and count both matter here: a call that is missing, added or moved fails the test.
  EXPECT_THAT(kit.Calls, ::testing::ElementsAreArray(ExpectedCalls));
}

}  // namespace

namespace {

// The windows the kit makes of those settings, each caught open while the menu waits for a key.
TEST(MenuTree, EveryLevelOpensAsItsWindow) {
  // The edges follow from the tree. Run sets height 18, so rows 4 to 21; Define sets width 22, so
  // columns 29 to 50. Where nothing is set, the contents decide: Options has 14 items and two
  // frame rows, so rows 4 to 19, and its longest name has 19 characters, which with 4 more columns
  // gives 18 to 40. Adding or renaming an item can therefore move an edge.
  const struct {
    const char* Level;
    KeyScript Keys;
    int Left, Top, Right, Bottom;
    const char* Help;
  } levels[] = {
      {"bar", {}, 1, 2, 80, 4, "Running LUMINTAR"},
      {"Run", {CharKey('r')}, 3, 4, 16, 21, "SWITCH PTT ON/OFF"},
      {"Options", {CharKey('o')}, 18, 4, 40, 19, "Enter text "},
      {"Define", {CharKey('o'), CharKey('d')}, 29, 6, 50, 17, "Enter F1 text"},
  };
  for (const auto& level : levels) {
    SCOPED_TRACE(level.Level);
    // A new kit for each level, so that no window of the level before is left on the screen.
    KitOnScript s{EditPrompts::InWindow};
    Menu* menu = BuildMenu(s.Kit);
    s.Keys.Add(level.Keys);
    // The exception comes when the menu asks for a key beyond the script, which leaves its windows
    // standing for the checks below.
    EXPECT_THROW(s.Kit.MenuRun(menu), KeyScriptEnded);
    EXPECT_EQ(s.At(level.Left, level.Top), (Cell{0xC9, 0x1E}));
    EXPECT_EQ(s.At(level.Right, level.Top), (Cell{0xBB, 0x1E}));
    EXPECT_EQ(s.At(level.Left, level.Bottom), (Cell{0xC8, 0x1E}));
    EXPECT_EQ(s.At(level.Right, level.Bottom), (Cell{0xBC, 0x1E}));
    // The bar has a single row inside its frame, so there both side checks look at row 3.
    EXPECT_EQ(s.At(level.Left, level.Bottom - 1).Char, 0xBA);
    EXPECT_EQ(s.At(level.Right, level.Top + 1).Char, 0xBA);
    const std::string help = level.Help;
    // The whole row is compared because a shorter help text must also blank the longer one before
    // it: "Enter F1 text" has 13 characters, "Running LUMINTAR" 16.
    EXPECT_EQ(s.Text(1), help + std::string(ScreenColumns - help.size(), ' '));
    EXPECT_EQ(s.At(1, 1).Attr, 0x0E);
  }
}

}  // namespace
