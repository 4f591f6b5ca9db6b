// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/engine/encoder.h"

#include "morse/morse_table.h"

namespace {

// Looks a character up after folding a to z into upper case; a code outside the table gets length
// 0, so EncodeText writes no elements for it, just the closing CharPause.
MorseEntry EntryOf(uint8_t character) {
  if (character >= 'a' && character <= 'z') {
    character = static_cast<uint8_t>(character - ('a' - 'A'));
  }
  if (character < MorseFirstChar || character > MorseLastChar) {
    return MorseEntry{0, 0};
  }
  return MorseTable[character - MorseFirstChar];
}

}  // namespace

void EncodeText(const KeyerText<255>& text, uint16_t (&list)[ElementListCapacity + 1]) {
  uint16_t count = 0;
  for (int position = 0; position < text.Length; ++position) {
    const uint8_t character = text.Chars[position];
    const MorseEntry entry = EntryOf(character);
    const bool space = character == ' ';
    // A text that would pass the list's capacity is cut after the last character that fits whole.
    const int codes = 2 * entry.Length + 1 + (space ? 1 : 0);
    // count leaves out entry 0, so a full list ends at index ElementListCapacity, the array's
    // last.
    if (count + codes > ElementListCapacity) {
      break;
    }
    if (space) {
      list[++count] = CharPause;
    }
    for (int element = 0; element < entry.Length; ++element) {
      // The first element sits in bit 7: pattern 0x40 with length 2 gives Dot, Gap, Dash, Gap.
      list[++count] = (entry.Pattern & (0x80 >> element)) != 0 ? Dash : Dot;
      list[++count] = Gap;
    }
    list[++count] = CharPause;
  }
  list[0] = count;
}
