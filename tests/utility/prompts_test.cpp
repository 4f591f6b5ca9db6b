// SPDX-License-Identifier: GPL-3.0-or-later
#include "utility/prompts.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/support/kit_on_script.h"

namespace {

// Checks the utility's prompts on a screen kit fed by a scripted keyboard. For the looks, the
// script is left empty, so the prompt throws at its first key read and its window stays on the
// screen to be examined cell by cell. For the answers, the keys are queued before the prompt is
// called, and afterwards the screen, text window and cursor are compared with their state before
// it. The last two tests limit the kit's heap so that the window can't be made, or can be made but
// not shown.
constexpr uint8_t Background = 0x5A;

// Fills rows 15..20 with 'x' in an attribute of their own, so a prompt's shadow and what it
// covers show.
void PaintBackground(ScreenKit& kit) {
  // Has to come before the writing, because the x cells take the attribute in force at that
  // moment.
  kit.SetTextAttribute(Background);
  kit.ClearTextWindow();
  // The prompt's window takes rows 16 to 18 and its shadow row 19, so one painted row remains on
  // either side to show that nothing spills over.
  for (int row = 15; row <= 20; ++row) {
    kit.GotoWindowXY(1, row);
    kit.ConsoleWrite(std::string(ScreenColumns, 'x'));
  }
}

// Right is the column of the right frame line, written as a plain number so that the test does not
// depend on the code that works it out.
struct PromptCase {
  const char* Prompt;
  std::function<void(ScreenKit&)> Ask;
  int Right;
};

// Captures by value, since the function is kept in the Prompts table and runs long after these
// parameters are gone. The answer is dropped: these cases only look at the screen.
std::function<void(ScreenKit&)> Number(const char* prompt, int16_t low, int16_t high,
                                       int16_t initial) {
  return [=](ScreenKit& kit) { AskNumber(kit, prompt, low, high, initial); };
}
std::function<void(ScreenKit&)> YesNo(const char* prompt) {
  return [=](ScreenKit& kit) { AskYesNo(kit, prompt, 'Y'); };
}
std::function<void(ScreenKit&)> TextOf(const char* prompt, uint8_t maxLength) {
  return [=](ScreenKit& kit) { AskText(kit, prompt, maxLength); };
}

// Right follows from the length of the prompt. Number and yes/no prompts add 10: "PTT DELAY mS
// [1..(80)..999]:" has 28 characters, giving 38. Text prompts add the longest text and 7: "CW
// Text:" gives 8 + 40 + 7 = 55, and "F10:" ends one column after "F9:" because it is one character
// longer.
const PromptCase Prompts[] = {
    {"PTT DELAY mS [1..(80)..999]:", Number("PTT DELAY mS [1..(80)..999]:", 1, 999, 80), 38},
    {"RATIO DOT/DASH [10..(35)..50]:", Number("RATIO DOT/DASH [10..(35)..50]:", 10, 50, 35), 40},
    {"RATIO DOT/PAUSE [2..(10)..50]:", Number("RATIO DOT/PAUSE [2..(10)..50]:", 2, 50, 10), 40},
    {"RATIO DOT/CHAR.PAUSE [2..30..100]:", Number("RATIO DOT/CHAR.PAUSE [2..30..100]:", 2, 100, 30),
     44},
    {"VOX DELAY mS [50..(300)..2000]:", Number("VOX DELAY mS [50..(300)..2000]:", 50, 2000, 300),
     41},
    {"APROX. SPEED Ch/min [10..(80)..260]:",
     Number("APROX. SPEED Ch/min [10..(80)..260]:", 10, 260, 80), 46},
    {"CW MONITOR TONE Fq Hz [50..(600)..2000]:",
     Number("CW MONITOR TONE Fq Hz [50..(600)..2000]:", 50, 2000, 500), 50},
    {"IAMBIC KEYING ENABLE [(Y),N]", YesNo("IAMBIC KEYING ENABLE [(Y),N]"), 38},
    {"PADDLE INTERFACE CONNECTED [(Y),N]", YesNo("PADDLE INTERFACE CONNECTED [(Y),N]"), 44},
    {"PC SPEAKER MONITOR ENABLE [(Y),N]", YesNo("PC SPEAKER MONITOR ENABLE [(Y),N]"), 43},
    {"CW Text:", TextOf("CW Text:", 40), 55},
    {"F1:", TextOf("F1:", 60), 70},
    {"F9:", TextOf("F9:", 60), 70},
    {"F10:", TextOf("F10:", 60), 71},
};

// Each prompt is caught while it waits for its first key (the script has none).
TEST(Prompts, EveryPromptOpensAtItsColumnsWithFrameShadowAndAttributes) {
  for (const PromptCase& p : Prompts) {
    SCOPED_TRACE(p.Prompt);
    KitOnScript s{EditPrompts::InWindow};
    PaintBackground(s.Kit);
    EXPECT_THROW(p.Ask(s.Kit), KeyScriptEnded);
    const int r = p.Right;
    // The prompt starts in column 5, so its last character is in column 4 + l and the next cell is
    // 5 + l.
    const int l = static_cast<int>(std::string_view(p.Prompt).size());

    // Frame: double line, light cyan on blue, on columns 3..R and rows 16..18.
    const struct {
      int Column, Row;
      uint8_t Char;
    } frame[] = {{3, 16, 0xC9}, {3, 18, 0xC8},     {r, 16, 0xBB}, {r, 18, 0xBC},
                 {4, 16, 0xCD}, {r - 1, 18, 0xCD}, {3, 17, 0xBA}, {r, 17, 0xBA}};
    for (const auto& f : frame) {
      EXPECT_EQ(s.At(f.Column, f.Row), (Cell{f.Char, 0x1B})) << f.Column << "," << f.Row;
    }
    EXPECT_EQ(s.At(4, 17), (Cell{' ', 0x1E}));
    EXPECT_EQ(s.Text(17, 5, 4 + l), p.Prompt);
    EXPECT_EQ(s.At(5, 17).Attr, 0x1E);
    // A prompt ending in ']' is a yes/no one, where a blank in the prompt's own colour comes
    // before the answer. The others end in ':' and their field starts at once, in the field's
    // colour.
    EXPECT_EQ(s.At(5 + l, 17).Attr, p.Prompt[l - 1] == ']' ? 0x1E : 0x1B)
        << "field right after the prompt";

    // Shadow: attribute 07h, characters kept, on row 19 from column 5 to R + 2 and on columns
    // R + 1 and R + 2 of rows 17 and 18; nothing beyond.
    for (int column = 5; column <= r + 2; ++column) {
      EXPECT_EQ(s.At(column, 19), (Cell{'x', 0x07})) << "row 19 column " << column;
    }
    for (int row = 17; row <= 18; ++row) {
      for (int column = r + 1; column <= r + 2; ++column) {
        EXPECT_EQ(s.At(column, row), (Cell{'x', 0x07})) << column << "," << row;
      }
      // With the right edge at 38 the shadow takes columns 39 and 40, so 41 must be untouched.
      EXPECT_EQ(s.At(r + 3, row), (Cell{'x', Background}));
    }
    // The shadow is set off from the window, one row down and two columns to the right. These
    // cells lie beside the top frame row, just left of the shadow's start, and above the window's
    // corner.
    EXPECT_EQ(s.At(r + 1, 16), (Cell{'x', Background}));
    EXPECT_EQ(s.At(4, 19), (Cell{'x', Background}));
    EXPECT_EQ(s.At(3, 15), (Cell{'x', Background}));
  }
}

TEST(Prompts, FieldsStartWithTheirInitialValue) {
  KitOnScript tone{EditPrompts::InWindow};
  EXPECT_THROW(AskNumber(tone.Kit, "CW MONITOR TONE Fq Hz [50..(600)..2000]:", 50, 2000, 500),
               KeyScriptEnded);
  // The prompt has 40 characters, so the field starts at 45; its five cells hold the value
  // followed by blanks.
  EXPECT_EQ(tone.Text(17, 45, 49), "500  ")
      << "the tone field starts at 500 though its text says 600";

  KitOnScript yesNo{EditPrompts::InWindow};
  EXPECT_THROW(AskYesNo(yesNo.Kit, "IAMBIC KEYING ENABLE [(Y),N]", 'Y'), KeyScriptEnded);
  EXPECT_EQ(yesNo.Text(17, 5, 37), "IAMBIC KEYING ENABLE [(Y),N] [Y] ");

  KitOnScript text{EditPrompts::InWindow};
  EXPECT_THROW(AskText(text.Kit, "F3:", 60), KeyScriptEnded);
  // After "F3:" the field starts at column 8 and is blank for 61 cells, one more than the 60
  // characters it accepts.
  EXPECT_EQ(text.Text(17, 8, 68), std::string(61, ' '));
}

TEST(Prompts, AnswersComeBackAndTheScreenIsAsBefore) {
  KitOnScript s{EditPrompts::InWindow};
  PaintBackground(s.Kit);
  // A window and cursor position away from the defaults, so that a prompt which merely reset them
  // would be caught.
  s.Kit.TextWindow(10, 5, 60, 20);
  s.Kit.GotoWindowXY(7, 3);
  // A copy of the whole screen, which later changes in the kit do not reach.
  const VideoBuffer before = s.Kit.Screen();
  const auto check = [&](const char* what) {
    EXPECT_TRUE(s.Kit.Screen() == before) << what;
    EXPECT_EQ(s.Kit.CurrentTextWindow(), (TextWindowRect{10, 5, 60, 20})) << what;
    EXPECT_EQ(s.Kit.WhereX(), 7) << what;
    EXPECT_EQ(s.Kit.WhereY(), 3) << what;
    EXPECT_EQ(s.Kit.CurrentCursorShape(), CursorShape::Normal) << what;
  };
  // Ctrl-Y empties the field, so that what is typed next replaces the initial value.
  const KeyWord ctrlY = CharKey(0x19);

  s.Keys.Add({KeyEnter});
  EXPECT_EQ(AskNumber(s.Kit, "PTT DELAY mS [1..(80)..999]:", 1, 999, 80), 80);
  check("number accepted");
  // A number may also be typed in hexadecimal after a $: 3E7h is 3 * 256 + 14 * 16 + 7 = 999,
  // which is also the highest value allowed.
  s.Keys.Add(KeyScript{ctrlY} + Typed("$3e7") + KeyScript{KeyEnter});
  EXPECT_EQ(AskNumber(s.Kit, "PTT DELAY mS [1..(80)..999]:", 1, 999, 80), 999);
  // One above high is refused; after any key the operator edits on.
  s.Keys.Add(KeyScript{ctrlY} + Typed("2001") + KeyScript{KeyEnter, CharKey(' '), ctrlY} +
             Typed("2000") + KeyScript{KeyEnter});
  EXPECT_EQ(AskNumber(s.Kit, "VOX DELAY mS [50..(300)..2000]:", 50, 2000, 300), 2000);
  s.Keys.Add({KeyEsc});
  // Esc gives 0, which lies below the low limit of 50 and so can't be mistaken for an answer.
  EXPECT_EQ(AskNumber(s.Kit, "VOX DELAY mS [50..(300)..2000]:", 50, 2000, 300), 0);
  check("number escaped");

  // The small n counts as no and ends the prompt without Enter.
  s.Keys.Add({KeyEsc, CharKey('x'), CharKey('n')});
  EXPECT_FALSE(AskYesNo(s.Kit, "IAMBIC KEYING ENABLE [(Y),N]", 'Y')) << "Esc and x are ignored";
  s.Keys.Add({KeyEnter});
  EXPECT_TRUE(AskYesNo(s.Kit, "IAMBIC KEYING ENABLE [(Y),N]", 'Y'));
  check("yes/no");

  // Blanks at both ends are cut off, the one between the words stays.
  s.Keys.Add(Typed("  CQ DE  ") + KeyScript{KeyEnter});
  EXPECT_EQ(AskText(s.Kit, "CW Text:", 40), "CQ DE");
  s.Keys.Add(Typed("CQ") + KeyScript{KeyEsc});
  EXPECT_EQ(AskText(s.Kit, "CW Text:", 40), "");
  s.Keys.Add(Typed(std::string(45, 'A')) + KeyScript{KeyEnter});
  // The five characters beyond the limit are dropped, and the first 40 are kept.
  EXPECT_EQ(AskText(s.Kit, "CW Text:", 40), std::string(40, 'A'));
  check("text");
}

TEST(Prompts, AWindowThatCannotBeMadeSaysSoAndWaitsForALine) {
  KitOnScript s{EditPrompts::InWindow};
  // With the limit at what is already in use, the first allocation for the window fails.
  s.Kit.SetHeapLimit(s.Kit.HeapUsed());
  s.Keys.Add(Typed("ab") + KeyScript{KeyEnter});
  EXPECT_EQ(AskNumber(s.Kit, "PTT DELAY mS [1..(80)..999]:", 1, 999, 80), 0);
  EXPECT_EQ(s.Text(1, 1, 22), "Cannot display message");
  EXPECT_EQ(s.Text(2, 1, 3), "ab ") << "the line typed is echoed";
  EXPECT_EQ(s.At(3, 16), (Cell{}));
  // The message waits for a whole line, so both letters and the Enter have been taken from the
  // script.
  EXPECT_EQ(s.Keys.Remaining(), 0u);
  EXPECT_EQ(s.Kit.CurrentCursorShape(), CursorShape::Hidden);
  EXPECT_EQ(s.Kit.CurrentTextWindow(), TextWindowRect{});
}

TEST(Prompts, AWindowThatCannotBeShownSaysSoAndIsReleased) {
  // What the prompt's window costs to make, measured on a kit of its own.
  KitOnScript measure{EditPrompts::InWindow};
  // The settings and arguments have to match those of the real prompt. A different shadow, frame
  // or size could change the cost, and the limit set below would then miss the point between
  // making and showing.
  measure.Kit.WindowShadowOn();
  measure.Kit.WindowFrameChars(PromptFrame);
  const size_t before = measure.Kit.HeapUsed();
  ASSERT_NE(
      measure.Kit.WindowCreate(3, 16, TextPromptRight("CW Text:", 30), 18, WindowFrame::On,
                               WindowClear::Clear, WindowContents::Discard, 0x1E, 0x1B, 0x1E, ""),
      nullptr);
  const size_t windowCost = measure.Kit.HeapUsed() - before;

  KitOnScript s{EditPrompts::InWindow};
  const size_t start = s.Kit.HeapUsed();
  // Leaves room for making the window and nothing more, so that the failure comes when it is to be
  // shown.
  s.Kit.SetHeapLimit(start + windowCost);
  s.Keys.Add({KeyEnter});
  EXPECT_EQ(AskText(s.Kit, "CW Text:", 30), "");
  // The wording differs from that for a window that could not be made, which proves that the
  // second kind of failure was reached.
  EXPECT_EQ(s.Text(1, 1, 31), "Cannot display message        :");
  EXPECT_EQ(s.At(3, 16), (Cell{}));
  EXPECT_EQ(s.Kit.HeapUsed(), start) << "the window made is released";
  EXPECT_EQ(s.Kit.CurrentCursorShape(), CursorShape::Hidden);
}

}  // namespace
