// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/kit_on_script.h"

namespace {

// Character 0x19 is Ctrl-Y, which empties the field so that a case can type a value from scratch.
const KeyScript Enter = {KeyEnter}, Esc = {KeyEsc}, ClearField = {CharKey(0x19)};

}  // namespace

// The prompts' window: inside row 17, columns 4..R - 1, window-relative editing.
class LineEditorTest : public KitTest {
 protected:
  // With window-relative editing, row 1, column 2 in the calls below is screen row 17, column 5 (4
  // + 2 - 1).
  LineEditorTest() {
    Kit.EditWindowRelative(true);
    Kit.TextWindow(4, 17, 54, 17);
  }
  // Runs one text edit and returns a single string to compare. An escaped edit is wrapped in a
  // marker, so it cannot be mistaken for an accepted edit with the same text.
  std::string EditText(const KeyScript& script, std::string text = "", int maxLen = 10,
                       bool* escapedOut = nullptr) {
    Keys.Add(script);
    bool escaped = false;
    try {
      Kit.EditText("CW Text:", 1, 2, maxLen, 0x1E, 0x1B, 0x1E, escaped, text);
    } catch (const KeyScriptEnded&) {
      // A script that runs out throws; catching it turns an edit that failed to end into an
      // ordinary failure with a readable reason.
      ADD_FAILURE() << "the editor wanted more keys";
    }
    // Leftover keys would mean that the edit ended early, and they would also leak into the next
    // case.
    EXPECT_EQ(Keys.Remaining(), 0u);
    if (escapedOut) {
      *escapedOut = escaped;
    }
    return escaped ? "<escaped:" + text + ">" : text;
  }
  // The value goes in as the starting number and is returned even after an escape, so callers can
  // check that a cancelled edit left it alone. The field takes four characters.
  int16_t EditInteger(const KeyScript& script, bool& escaped, int16_t low = 1, int16_t high = 999,
                      int16_t value = 80) {
    Keys.Add(script);
    try {
      Kit.EditInteger("PTT DELAY mS [1..(80)..999]:", 1, 2, 4, 0x1E, 0x1B, low, high, escaped,
                      value);
    } catch (const KeyScriptEnded&) {
      // The prompt's 28 characters fill columns 5..32, so the field begins at 33 and has one
      // column more than its four characters.
      ADD_FAILURE() << "the editor wanted more keys; field: " << Text(17, 33, 37);
    }
    EXPECT_EQ(Keys.Remaining(), 0u);
    return value;
  }
};

TEST_F(LineEditorTest, TextResults) {
  // The loop uses the default limit of 10 characters. In the word case the cursor goes from 7 to 4
  // to 0, X makes "Xone two", Ctrl-Right moves to 5, and Y gives "Xone Ytwo".
  struct Case {
    const char* What;
    KeyScript Script;
    std::string Start, Expected;
  } cases[] = {
      {"typed", Typed("hello") + Enter, "", "hello"},
      {"blanks trimmed", Typed("  hi there  ") + Enter, "", "hi there"},
      {"at most maxLen characters", Typed("abcdefghijklmn") + Enter, "", "abcdefghij"},
      {"Esc gives the starting text back", Typed("abc") + Esc, "start", "<escaped:start>"},
      {"Ctrl-Break acts as Esc", Typed("abc") + KeyScript{KeyCtrlBreak}, "", "<escaped:>"},
      {"insert in the middle", Typed("abc") + KeyScript{KeyLeft, KeyLeft} + Typed("X") + Enter, "",
       "aXbc"},
      {"Home, Backspace does nothing there, Delete",
       Typed("abc") + KeyScript{KeyHome, KeyBackspace, KeyDelete} + Enter, "", "bc"},
      {"Backspace and End",
       Typed("abc") + KeyScript{KeyLeft, KeyBackspace, KeyEnd} + Typed("d") + Enter, "", "acd"},
      {"Insert switches to overwrite", KeyScript{KeyHome, KeyInsert} + Typed("XYZW") + Enter, "abc",
       "XYZW"},
      {"Ctrl-Y clears", ClearField + Typed("new") + Enter, "old text", "new"},
      {"Ctrl-Left and Ctrl-Right by words",
       KeyScript{ExtendedKey(Scan::CtrlLeft), ExtendedKey(Scan::CtrlLeft)} + Typed("X") +
           KeyScript{ExtendedKey(Scan::CtrlRight)} + Typed("Y") + Enter,
       "one two", "Xone Ytwo"},
      {"Ctrl-End deletes to the end",
       KeyScript{KeyHome, KeyRight, ExtendedKey(Scan::CtrlEnd)} + Enter, "abc", "a"},
      {"control characters are not typed", KeyScript{CharKey(0x01), KeyTab} + Typed("a") + Enter,
       "", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EditText(c.Script, c.Start), c.Expected) << c.What;
  }
  // The table has a Ctrl-Break case, so a break left pending by it would show here.
  EXPECT_FALSE(Kit.BreakPending());  // a Ctrl-Break in a field is spent there
}

TEST_F(LineEditorTest, TextFieldLayout) {
  Keys.Add(Typed("a") + Enter);
  bool escaped;
  std::string text = "x\x01";
  Kit.EditText("CW Text:", 1, 2, 40, 0x1E, 0x1B, 0x4E, escaped, text);
  // The script keyboard keeps a picture of the screen for each key read, so index 0 is the field
  // before the first key is handled.
  const VideoBuffer& seen = Keys.Screens()[0];
  EXPECT_EQ(seen.RowText(17).substr(4, 8), "CW Text:");
  EXPECT_EQ(seen.At(5, 17).Attr, 0x1E);
  EXPECT_EQ(seen.At(13, 17).Char, 'x');  // the field right after the prompt
  // 0x01 is shown as 0x01 + 0x40, the letter A, in the third attribute to tell it from a typed A.
  EXPECT_EQ(seen.At(14, 17).Char, 'A');  // a control character as its letter
  EXPECT_EQ(seen.At(14, 17).Attr, 0x4E);
  // The field is one column wider than its limit of 40, columns 13..53, which leaves a place for
  // the cursor after a full text.
  for (int column = 15; column <= 53; ++column) {  // 41 columns in all
    EXPECT_EQ(seen.At(column, 17).Attr, 0x1B) << column;
  }
  EXPECT_EQ(seen.At(54, 17).Attr, 0x07);
  // The stored text keeps the raw 0x01; only its display changes. The literal is split so that the
  // a is not read as part of the hex escape.
  EXPECT_EQ(text,
            "x\x01"
            "a");
}

TEST_F(LineEditorTest, IntegerResults) {
  const KeyScript anyKey = {CharKey('k')};
  // The range is 1..999 and the field starts as "80". A refused entry shows a message that uses up
  // one key, hence anyKey, and then editing goes on with the refused text: "1000" less one
  // Backspace is accepted as 100, and a lone "$" followed by A becomes $A, which is 10. $3E7 is 3
  // * 256 + 14 * 16 + 7 = 999, just inside the range.
  struct Case {
    const char* What;
    KeyScript Script;
    int16_t Expected;
    bool Escaped;
  } cases[] = {
      {"the initial value", Enter, 80, false},
      {"edited", KeyScript{KeyBackspace, KeyBackspace} + Typed("500") + Enter, 500, false},
      {"hexadecimal after $", ClearField + Typed("$3E7") + Enter, 999, false},
      {"hex digits in either case", ClearField + Typed("$3e7") + Enter, 999, false},
      {"a sign", ClearField + Typed("+12") + Enter, 12, false},
      {"Esc leaves the value", Typed("5") + Esc, 80, true},
      {"Ctrl-Break leaves the value", KeyScript{KeyCtrlBreak}, 80, true},
      {"one above high, retried",
       ClearField + Typed("1000") + Enter + anyKey + KeyScript{KeyBackspace} + Enter, 100, false},
      {"one below low", ClearField + Typed("0") + Enter + anyKey + ClearField + Typed("1") + Enter,
       1, false},
      {"empty", ClearField + Enter + anyKey + Typed("7") + Enter, 7, false},
      {"a letter", Typed("x") + Enter + anyKey + KeyScript{KeyBackspace} + Enter, 80, false},
      {"a lone $", ClearField + Typed("$") + Enter + anyKey + Typed("A") + Enter, 10, false},
      {"Esc at the message is any key", ClearField + Enter + Esc + Esc, 80, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // Starting from the opposite of the expected flag proves that the editor sets it in both
    // outcomes.
    bool escaped = !c.Escaped;
    EXPECT_EQ(EditInteger(c.Script, escaped), c.Expected);
    EXPECT_EQ(escaped, c.Escaped);
  }
  bool escaped;
  // The starting "0" goes with the first backspace and the second finds nothing to delete; then
  // "-5" is read as a negative number.
  EXPECT_EQ(EditInteger(Typed("\b\b-5") + Enter, escaped, -10, 10, 0), -5);
  EXPECT_EQ(EditInteger(ClearField + Typed("12345") + Enter, escaped, 1, 9999), 1234);  // 4 at most
}

TEST_F(LineEditorTest, InvalidNumberMessageThenTheRefusedTextBack) {
  bool escaped;
  // The blank dismisses the message and is not typed into the field. Backspace then removes the a,
  // leaving 12.
  EXPECT_EQ(
      EditInteger(ClearField + Typed("12a") + Enter + Typed(" ") + KeyScript{KeyBackspace} + Enter,
                  escaped),
      12);
  const std::vector<VideoBuffer>& screens = Keys.Screens();
  // Keys 0 to 4 are Ctrl-Y, 1, 2, a and Enter, so picture 5 is taken while the message waits.
  const VideoBuffer& message = screens[5];  // waiting for any key
  // The 32-character message is padded to 33 columns, the width of the prompt (28) and the field
  // (5) together, so nothing of them shows through.
  EXPECT_EQ(message.RowText(17).substr(4, 33), "Invalid number. Press any key... ");
  for (int column = 5; column <= 37; ++column) {
    EXPECT_EQ(message.At(column, 17).Attr, 0x1B) << column;
  }
  const VideoBuffer& back = screens[6];  // editing again
  EXPECT_EQ(back.RowText(17).substr(4, 33), "PTT DELAY mS [1..(80)..999]:12a  ");
  EXPECT_EQ(back.At(5, 17).Attr, 0x1E);
  EXPECT_EQ(back.At(33, 17).Attr, 0x1B);
}

// A message longer than a short prompt and its field: what it covered comes back with the field.
TEST_F(LineEditorTest, TheInvalidNumberMessageLeavesNothingBehind) {
  // Window column 20 is screen column 23. The word lies beyond the short field, which ends at
  // column 11, but under the message, which reaches column 36.
  Kit.GotoWindowXY(20, 1);
  Kit.ConsoleWrite("behind");
  const std::string before = Text(17);
  Keys.Add(ClearField + Typed("x") + Enter + KeyScript{CharKey('k'), KeyBackspace} + Typed("5") +
           Enter);
  bool escaped;
  int16_t value = 1;
  Kit.EditInteger("N:", 1, 2, 4, 0x1E, 0x1B, 1, 9, escaped, value);
  EXPECT_EQ(value, 5);
  // Ctrl-Y, x and Enter are keys 0 to 2, so the message is in picture 3 and the restored field in
  // picture 4.
  const VideoBuffer& message = Keys.Screens()[3];
  EXPECT_EQ(message.RowText(17).substr(4, 32), "Invalid number. Press any key...");
  const VideoBuffer& back = Keys.Screens()[4];  // editing again
  EXPECT_EQ(back.RowText(17).substr(4, 7), "N:x    ");
  EXPECT_EQ(back.RowText(17).substr(11), before.substr(11));
  for (int column = 12; column <= ScreenColumns; ++column) {
    // Colours must come back as well as characters; the finished screen serves as the reference
    // for them.
    EXPECT_EQ(back.At(column, 17).Attr, Kit.Screen().At(column, 17).Attr) << column;
  }
}

TEST_F(LineEditorTest, YesNoKeys) {
  struct Case {
    KeyScript Script;
    char DefaultAnswer;
    bool Expected;
  } cases[] = {
      {Typed("y"), 'Y', true},
      {Typed("Y"), 'Y', true},
      {Typed("n"), 'Y', false},
      {Typed("N"), 'Y', false},
      {Enter, 'Y', true},
      {Enter, 'n', false},
      {KeyScript{KeyEsc, CharKey('x'), KeyF(1), KeyCtrlBreak, CharKey(' ')} + Typed("n"), 'Y',
       false},
  };
  size_t lastCase = 0;
  for (const Case& c : cases) {
    // Marks where the current case's pictures begin; after the loop it points at the last case,
    // the one with the ignored keys.
    lastCase = Keys.Screens().size();
    Keys.Add(c.Script);
    EXPECT_EQ(Kit.EditYesNo("IAMBIC KEYING ENABLE [(Y),N]", 1, 2, 0x1E, c.DefaultAnswer),
              c.Expected);
    EXPECT_EQ(Keys.Remaining(), 0u);
  }
  EXPECT_TRUE(Kit.BreakPending());  // not a field: kept for later
  // The prompt, a blank, the default in brackets, a blank; nothing echoed.
  EXPECT_EQ(Text(17, 5, 38), "IAMBIC KEYING ENABLE [(Y),N] [Y]  ");
  // Every picture from the last case equals the final screen, so neither the ignored keys nor the
  // answer drew anything.
  for (size_t i = lastCase; i < Keys.Screens().size(); ++i) {
    EXPECT_TRUE(Keys.Screens()[i] == Kit.Screen());
  }
}

TEST_F(LineEditorTest, ScreenCoordinatesWhenNotWindowRelative) {
  // The fixture turned window-relative editing on. With it off, row 3, column 10 is a screen
  // position, even though it lies outside the text window.
  Kit.EditWindowRelative(false);
  Keys.Add(Typed("ok") + Enter);
  bool escaped;
  std::string text;
  Kit.EditText("P:", 3, 10, 5, 0x1E, 0x1B, 0x1E, escaped, text);
  EXPECT_EQ(Text(3, 10, 13), "P:ok");
}
