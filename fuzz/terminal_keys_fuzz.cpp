// SPDX-License-Identifier: GPL-3.0-or-later
// Terminal input through the key decoder into the line editor, as an operator's typing reaches
// the utility's prompts: the decoder gives only whole key words, the edit buffer keeps its cursor
// within its text and its text within the field, and the editor's results hold what it promises
// (a text trimmed and within the field, a number within its range).
//
// Input: one byte of settings (bits 0-5 the field's length, bit 6 a number prompt instead of a
// text one), then the bytes the terminal sends.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/screen/edit_buffer.h"
#include "platform/screen/key_decoder.h"
#include "platform/screen/screen_kit.h"
#include "platform/screen/script_keyboard.h"

namespace {

struct Ended {};

// Every key takes at least one byte; printable ASCII without an Esc is one key per character; and
// a decoder fed the input byte by byte holds nothing once the Esc delay has passed.
void CheckDecoder(std::string_view input, const KeyScript& keys) {
  FUZZ_CHECK(keys.size() <= input.size());
  bool printable = true;
  for (char ch : input) {
    printable = printable && ch >= 0x20 && ch <= 0x7E;
  }
  if (printable) {
    FUZZ_CHECK(keys.size() == input.size());
    for (size_t i = 0; i < keys.size(); ++i) {
      FUZZ_CHECK(KeyChar(keys[i]) == static_cast<uint8_t>(input[i]));
    }
  }
  KeyDecoder decoder;
  KeyScript fed;
  for (char ch : input) {
    decoder.Feed(static_cast<uint8_t>(ch), fed);
  }
  decoder.Timeout(fed);
  FUZZ_CHECK(fed == keys);
  FUZZ_CHECK(!decoder.Holding());
}

void CheckEditBuffer(const KeyScript& keys, size_t capacity) {
  EditBuffer field("", capacity);
  for (KeyWord key : keys) {
    const EditBuffer::Outcome outcome = field.Key(key);
    FUZZ_CHECK(field.Text().size() <= capacity);
    FUZZ_CHECK(field.Position() <= field.Text().size());
    if (outcome != EditBuffer::Outcome::Editing) {
      return;
    }
  }
}

void CheckEditor(const KeyScript& keys, int maxLen, bool number) {
  ScriptKeyboard keyboard(keys);
  ScreenKit kit(keyboard);
  kit.OnCtrlBreak([] { throw Ended{}; });
  bool escaped = false;
  try {
    if (number) {
      int16_t value = 80;
      kit.EditInteger("Value:", 24, 1, maxLen, 0x1E, 0x1B, -500, 999, escaped, value);
      FUZZ_CHECK(escaped ? value == 80 : (value >= -500 && value <= 999));
    } else {
      std::string text = "start";
      kit.EditText("Text:", 24, 1, maxLen, 0x1E, 0x1B, 0x1E, escaped, text);
      if (escaped) {
        FUZZ_CHECK(text == "start");
      } else {
        FUZZ_CHECK(text.size() <= static_cast<size_t>(maxLen));
        FUZZ_CHECK(text.empty() || (text.front() != ' ' && text.back() != ' '));
      }
    }
  } catch (const KeyScriptEnded&) {
    // The input ended before the prompt did.
  } catch (const Ended&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) {
    return 0;
  }
  const int maxLen = data[0] & 0x3F;
  const bool number = (data[0] & 0x40) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
  const KeyScript keys = DecodeKeys(input);
  CheckDecoder(input, keys);
  CheckEditBuffer(keys, static_cast<size_t>(maxLen));
  CheckEditor(keys, maxLen, number);
  return 0;
}
