// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen/bios_keys.h"

// Terminal input to BIOS key words. Bytes come in one at a time; a plain character is a key at
// once, an escape sequence (xterm, VT220 and Linux console forms, with Shift, Alt and Ctrl
// modifiers) when it is complete, UTF-8 as the code page 437 character with the same glyph.
// An Esc that no sequence follows within the Esc delay is the Esc key: the reader calls Timeout
// when no byte came in that time while Holding() is true. Ctrl-C is Ctrl-Break; Esc followed by
// a letter or digit is the Alt key with it.
constexpr int EscDelayMilliseconds = 25;

class KeyDecoder {
 public:
  void Feed(uint8_t byte, std::vector<KeyWord>& keys);
  void Timeout(std::vector<KeyWord>& keys);
  bool Holding() const { return !held_.empty(); }
  void Reset() { held_.clear(); }

 private:
  void FeedEscape(uint8_t byte, std::vector<KeyWord>& keys);
  void FeedUtf8(uint8_t byte, std::vector<KeyWord>& keys);
  std::string held_;  // an unfinished escape sequence or UTF-8 character
};

// Decodes a whole input at once, as if the Esc delay passed after its last byte.
std::vector<KeyWord> DecodeKeys(std::string_view input);

// The key word of one byte of input that is not part of a sequence.
KeyWord DecodeByte(uint8_t byte);
