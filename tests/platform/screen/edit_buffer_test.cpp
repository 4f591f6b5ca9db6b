// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/edit_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen/script_keyboard.h"
#include "tests/support/key_scripts.h"

namespace {

using Outcome = EditBuffer::Outcome;

// The buffer's state after a script, compared as one value, so a case that expects a text also
// checks the cursor, the mode and the outcome.
struct Edited {
  std::string Text;
  size_t Position;
  bool Inserting;
  Outcome Last;
  bool operator==(const Edited&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// Edited; without it a failure would print raw bytes.
std::ostream& operator<<(std::ostream& out, const Edited& e) {
  return out << '"' << e.Text << "\" cursor " << e.Position << (e.Inserting ? " insert " : " over ")
             << static_cast<int>(e.Last);
}

// Feeds a script to a fresh buffer. Only the outcome of the last key is kept, so a key that ends
// the edit belongs at the end of a script; an empty script reports Editing.
Edited Edit(const std::string& start, size_t capacity, const KeyScript& keys) {
  EditBuffer buffer(start, capacity);
  Outcome last = Outcome::Editing;
  for (KeyWord key : keys) {
    last = buffer.Key(key);
  }
  return {buffer.Text(), buffer.Position(), buffer.Inserting(), last};
}

// Ctrl-Y arrives as a character, 0x19 being the 25th control code, while the other three are
// extended keys known by their scan code.
const KeyWord CtrlLeft = ExtendedKey(Scan::CtrlLeft), CtrlRight = ExtendedKey(Scan::CtrlRight),
              CtrlEnd = ExtendedKey(Scan::CtrlEnd), CtrlY = CharKey(0x19);

TEST(EditBuffer, StartsWithTheTextCutToItsCapacityAndTheCursorAfterIt) {
  EXPECT_EQ(Edit("abcdef", 4, {}), (Edited{"abcd", 4, true, Outcome::Editing}));
  // With capacity 0 the typed character is dropped, and the cursor stays at 0.
  EXPECT_EQ(Edit("", 0, Typed("x")), (Edited{"", 0, true, Outcome::Editing}));
}

TEST(EditBuffer, KeysMoveTheCursorAndChangeTheText) {
  // The loop below gives each case a capacity of 6, so "abcdef" is a full field and "ab" has room
  // for four more. The cursor starts after the text. In the overwrite case Home puts it at 0, x
  // and y replace a and b, and z is appended, giving "xyz" with the cursor at 3. In "ab  cd", Left
  // goes from 6 to 5, the first Ctrl-Left to 4 and the second to 0.
  const struct {
    const char* What;
    std::string Start;
    KeyScript Keys;
    Edited Expected;
  } cases[] = {
      {"typing inserts at the cursor",
       "ac",
       KeyScript{KeyLeft} + Typed("b"),
       {"abc", 2, true, Outcome::Editing}},
      {"a full field takes no more in insert mode",
       "abcdef",
       KeyScript{KeyHome} + Typed("x"),
       {"abcdef", 0, true, Outcome::Editing}},
      {"overwrite replaces, then appends while there is room",
       "ab",
       KeyScript{KeyHome, KeyInsert} + Typed("xyz"),
       {"xyz", 3, false, Outcome::Editing}},
      {"overwrite at the end of a full field takes nothing",
       "abcdef",
       KeyScript{KeyInsert} + Typed("x"),
       {"abcdef", 6, false, Outcome::Editing}},
      {"Insert again goes back to inserting",
       "",
       {KeyInsert, KeyInsert},
       {"", 0, true, Outcome::Editing}},
      {"Left stops at the start, Right at the end",
       "ab",
       {KeyLeft, KeyLeft, KeyLeft, KeyRight, KeyRight, KeyRight, KeyRight},
       {"ab", 2, true, Outcome::Editing}},
      {"Backspace at the start and Delete at the end do nothing",
       "ab",
       {KeyDelete, KeyHome, KeyBackspace},
       {"ab", 0, true, Outcome::Editing}},
      {"Backspace takes the character before the cursor",
       "abc",
       {KeyLeft, KeyBackspace},
       {"ac", 1, true, Outcome::Editing}},
      {"Delete takes the character at the cursor",
       "abc",
       {KeyHome, KeyDelete},
       {"bc", 0, true, Outcome::Editing}},
      {"Ctrl-End deletes from the cursor",
       "abc",
       {KeyHome, KeyRight, CtrlEnd},
       {"a", 1, true, Outcome::Editing}},
      {"Ctrl-Y clears the field", "abc", {KeyLeft, CtrlY}, {"", 0, true, Outcome::Editing}},
      {"Ctrl-Left to the start of this word, then the previous",
       "ab  cd",
       {KeyLeft, CtrlLeft},
       {"ab  cd", 4, true, Outcome::Editing}},
      {"Ctrl-Left over blanks to the previous word",
       "ab  cd",
       {KeyLeft, CtrlLeft, CtrlLeft},
       {"ab  cd", 0, true, Outcome::Editing}},
      {"Ctrl-Right over the word and the blanks after it",
       "ab  cd",
       {KeyHome, CtrlRight},
       {"ab  cd", 4, true, Outcome::Editing}},
      {"Ctrl-Right in the last word goes to the end",
       "ab  cd",
       {KeyHome, CtrlRight, CtrlRight},
       {"ab  cd", 6, true, Outcome::Editing}},
      {"control characters, Tab and other extended keys do nothing",
       "a",
       {CharKey(0x01), KeyTab, KeyUp, KeyF(1), KeyPageDown},
       {"a", 1, true, Outcome::Editing}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Edit(c.Start, 6, c.Keys), c.Expected) << c.What;
  }
}

// Cancelling does not undo the typing in the buffer: after Esc the text is still "abc". A caller
// that wants the starting text back has to keep it, and must look at the outcome to tell the two
// endings apart.
TEST(EditBuffer, EnterAcceptsEscAndCtrlBreakCancelWithTheTextAsEdited) {
  const struct {
    KeyWord Key;
    Outcome Expected;
  } cases[] = {{KeyEnter, Outcome::Accepted},
               {KeyEsc, Outcome::Cancelled},
               {KeyCtrlBreak, Outcome::Cancelled}};
  for (const auto& c : cases) {
    EXPECT_EQ(Edit("ab", 5, Typed("c") + KeyScript{c.Key}), (Edited{"abc", 3, true, c.Expected}))
        << c.Key;
  }
}

}  // namespace
