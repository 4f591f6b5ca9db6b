// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/script_keyboard.h"

// Turns text into key words and hands scripted keys out front first, throwing once none is left
// instead of blocking.
KeyScript Typed(std::string_view text) {
  KeyScript keys;
  for (char ch : text) {
    keys.push_back(CharKey(static_cast<uint8_t>(ch)));
  }
  return keys;
}

KeyWord ScriptKeyboard::ReadKey() {
  if (keys_.empty()) {
    throw KeyScriptEnded();
  }
  const KeyWord key = keys_.front();
  keys_.pop_front();
  return key;
}
