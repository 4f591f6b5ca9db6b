// SPDX-License-Identifier: GPL-3.0-or-later
#include "utility/command_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "recording_keyer.h"
#include "tests/support/kit_on_script.h"
#include "utility/menu_build.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

struct ActionCase {
  ItemKey Key;
  KeyScript Keys;
  std::vector<SentCall> Sent;
};

std::string Char(uint8_t c) {
  return std::string(1, static_cast<char>(c));
}

const ActionCase Actions[] = {
    {2, {}, {Cmd(CmdPttToggle)}},
    {3, {}, {Cmd(CmdQrq)}},
    {4, {}, {Cmd(CmdQrs)}},
    {40, {}, {Cmd(CmdTsrCheck)}},
    {41, {}, {Cmd(CmdActivate)}},
    {42, {}, {Cmd(CmdDeactivate)}},
    // Number prompts, accepted as they open: the initial value is sent.
    {32, {KeyEnter}, {Cmd(CmdPttDelay, 80)}},
    {33, {KeyEnter}, {Cmd(CmdDashRatio, 35)}},
    {34, {KeyEnter}, {Cmd(CmdPauseRatio, 10)}},
    {35, {KeyEnter}, {Cmd(CmdCharPauseRatio, 30)}},
    {36, {KeyEnter}, {Cmd(CmdVoxDelay, 300)}},
    {38, {KeyEnter}, {Cmd(CmdPresetSpeed, 80)}},
    {43, {KeyEnter}, {Cmd(CmdTone, 500)}},
    {38,
     {CharKey(0x19), CharKey('2'), CharKey('6'), CharKey('0'), KeyEnter},
     {Cmd(CmdPresetSpeed, 260)}},
    // Esc at a number prompt sends 0.
    {32, {KeyEsc}, {Cmd(CmdPttDelay, 0)}},
    {38, {KeyEsc}, {Cmd(CmdPresetSpeed, 0)}},
    // Yes/no prompts send 1 or 0.
    {37, {CharKey('n')}, {Cmd(CmdSqueeze, 0)}},
    {37, {KeyEnter}, {Cmd(CmdSqueeze, 1)}},
    {39, {CharKey('N')}, {Cmd(CmdPaddle, 0)}},
    {46, {CharKey('y')}, {Cmd(CmdMonitor, 1)}},
    // Texts.
    {5, Typed(" CQ TEST ") + KeyScript{KeyEnter}, {Text("CQ TEST")}},
    {5, {KeyEsc}, {Text("")}},
    {8, {}, {Text("")}},
    {17, {}, {Text("")}},
    // Keyboard sending: every character at once, both halves of F1, the final Esc too.
    {6,
     {CharKey('a'), KeyF(1), KeyEsc},
     {Text("a"), Text(Char(0)), Text(Char(0x3B)), Text(Char(0x1B))}},
    {6, {KeyEsc}, {Text(Char(0x1B))}},
    // Keys without an action; "Exit" only ends the loop.
    {0, {}, {}},
    {1, {}, {}},
    {18, {}, {}},
    {19, {}, {}},
    {44, {}, {}},
    {45, {}, {}},
    {7, {}, {}},
    {47, {}, {}},
    {0x10000 + 2, {}, {}},
};

TEST(CommandLoop, EachItemKeySendsItsCommandAndArgument) {
  for (const ActionCase& c : Actions) {
    SCOPED_TRACE("ItemKey " + std::to_string(c.Key));
    KitOnScript s{EditPrompts::InWindow};
    s.Keys.Add(c.Keys);
    RecordingKeyer keyer;
    UtilityTexts texts;
    CarryOut(c.Key, s.Kit, keyer, texts);
    EXPECT_THAT(keyer.Calls, ElementsAreArray(c.Sent));
    EXPECT_EQ(s.Keys.Remaining(), 0u) << "every key of the script is read";
  }
}

TEST(CommandLoop, PresetsAreDefinedSentAndEmptied) {
  KitOnScript s{EditPrompts::InWindow};
  RecordingKeyer keyer;
  UtilityTexts texts;
  const std::string sixty(60, 'E');
  s.Keys.Add(Typed(sixty + "X") + KeyScript{KeyEnter});  // F3: the 61st character is not taken
  CarryOut(22, s.Kit, keyer, texts);
  s.Keys.Add(Typed("CQ") + KeyScript{KeyEnter});  // F1
  CarryOut(20, s.Kit, keyer, texts);
  CarryOut(10, s.Kit, keyer, texts);             // "F3 text"
  CarryOut(8, s.Kit, keyer, texts);              // "F1 text"
  s.Keys.Add(Typed("QRZ") + KeyScript{KeyEsc});  // F1 defined again, left with Esc
  CarryOut(20, s.Kit, keyer, texts);
  CarryOut(8, s.Kit, keyer, texts);
  CarryOut(10, s.Kit, keyer, texts);
  EXPECT_THAT(keyer.Calls, ElementsAreArray({Text(sixty), Text("CQ"), Text(""), Text(sixty)}));

  TextRecord expected{};
  expected.Length = 60;
  std::memset(expected.Chars, 'E', 60);
  EXPECT_EQ(0, std::memcmp(&keyer.Areas[0], &expected, sizeof expected)) << "the whole area";
}

TEST(CommandLoop, CtrlBreakInKeyboardSendingWritesCaretCAndEndsTheProgram) {
  KitOnScript s{EditPrompts::InWindow};
  RecordingKeyer keyer;
  UtilityTexts texts;
  s.Kit.GotoWindowXY(1, 10);
  s.Keys.Add({CharKey('v'), KeyCtrlBreak, CharKey('w')});
  EXPECT_THROW(CarryOut(6, s.Kit, keyer, texts), ProgramEnded);
  EXPECT_THAT(keyer.Calls, ElementsAreArray({Text("v")}));
  EXPECT_EQ(s.Text(10, 1, 3), "^C ");
  EXPECT_EQ(s.Keys.Remaining(), 0u) << "the keyboard buffer is emptied";
}

// The loop as the operator drives it: hot keys and cursor keys on the real menu.
TEST(CommandLoop, MenuChoicesAreCarriedOutUntilExit) {
  KitOnScript s{EditPrompts::InWindow};
  RecordingKeyer keyer;
  UtilityTexts texts;
  Menu* menu = BuildMenu(s.Kit);
  s.Keys.Add({
      CharKey('r'),                        // opens Run
      CharKey('q'),                        // QRQ
      CharKey('q'),                        // QRQ again: the level is still open
      KeyDown, KeyEnter,                   // QRS
      CharKey('s'), CharKey('k'), KeyEsc,  // SELECT KBD: "k", then Esc
      KeyEsc,                              // back to the bar
      KeyEsc,                              // Esc with "Run" highlighted: 1, nothing happens
      CharKey('o'), CharKey('t'),          // Options, TSR Check
      KeyEsc, KeyRight, KeyRight,          // bar: Options, About, Exit
      KeyEsc,                              // Esc with "Exit" highlighted ends the loop
      CharKey('z'),                        // never read
  });
  EXPECT_TRUE(RunCommandLoop(s.Kit, menu, keyer, texts));
  EXPECT_THAT(keyer.Calls, ElementsAreArray({Cmd(CmdQrq), Cmd(CmdQrq), Cmd(CmdQrs), Text("k"),
                                             Text(Char(0x1B)), Cmd(CmdTsrCheck)}));
  EXPECT_EQ(s.Keys.Remaining(), 1u);
}

TEST(CommandLoop, ChoosingExitEndsTheLoop) {
  KitOnScript s{EditPrompts::InWindow};
  RecordingKeyer keyer;
  UtilityTexts texts;
  Menu* menu = BuildMenu(s.Kit);
  s.Keys.Add({CharKey('a'), CharKey('e'), CharKey('z')});  // About does nothing; Exit
  EXPECT_TRUE(RunCommandLoop(s.Kit, menu, keyer, texts));
  EXPECT_THAT(keyer.Calls, IsEmpty());
  EXPECT_EQ(s.Keys.Remaining(), 1u);
}

TEST(CommandLoop, AMenuTheKitCannotShowEndsTheLoop) {
  KitOnScript s{EditPrompts::InWindow};
  RecordingKeyer keyer;
  UtilityTexts texts;
  s.Kit.SetHeapLimit(s.Kit.HeapUsed());
  Menu* menu = BuildMenu(s.Kit);
  EXPECT_FALSE(RunCommandLoop(s.Kit, menu, keyer, texts));
  EXPECT_THAT(keyer.Calls, IsEmpty());
}

}  // namespace
