// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/morse_table.h"

namespace {

// Builds an entry from its elements written out: '.' a dot, '-' a dash, "" no pattern.
template <int Size>
constexpr MorseEntry Elements(const char (&elements)[Size]) {
  uint8_t pattern = 0;
  for (int index = 0; index < Size - 1; ++index) {
    if (elements[index] == '-') {
      pattern = static_cast<uint8_t>(pattern | (0x80 >> index));
    }
  }
  return MorseEntry{pattern, static_cast<uint8_t>(Size - 1)};
}

}  // namespace

// The hyphen is sent as -...- (the double dash); "," and "=" have no pattern.
const MorseEntry MorseTable[48] = {
    Elements(".-.-."),   // +
    Elements(""),        // ,
    Elements("-...-"),   // -
    Elements(".-.-.-"),  // .
    Elements("-..-."),   // /
    Elements("-----"),   // 0
    Elements(".----"),   // 1
    Elements("..---"),   // 2
    Elements("...--"),   // 3
    Elements("....-"),   // 4
    Elements("....."),   // 5
    Elements("-...."),   // 6
    Elements("--..."),   // 7
    Elements("---.."),   // 8
    Elements("----."),   // 9
    Elements(""),        // :
    Elements(""),        // ;
    Elements(""),        // <
    Elements(""),        // =
    Elements(""),        // >
    Elements("..--.."),  // ?
    Elements(""),        // @
    Elements(".-"),      // A
    Elements("-..."),    // B
    Elements("-.-."),    // C
    Elements("-.."),     // D
    Elements("."),       // E
    Elements("..-."),    // F
    Elements("--."),     // G
    Elements("...."),    // H
    Elements(".."),      // I
    Elements(".---"),    // J
    Elements("-.-"),     // K
    Elements(".-.."),    // L
    Elements("--"),      // M
    Elements("-."),      // N
    Elements("---"),     // O
    Elements(".--."),    // P
    Elements("--.-"),    // Q
    Elements(".-."),     // R
    Elements("..."),     // S
    Elements("-"),       // T
    Elements("..-"),     // U
    Elements("...-"),    // V
    Elements(".--"),     // W
    Elements("-..-"),    // X
    Elements("-.--"),    // Y
    Elements("--.."),    // Z
};
