// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// One character's Morse pattern: the first element in bit 7, the next in bit 6 and so on, a 1 bit
// a dash and a 0 bit a dot; Length elements (0 = the character has no pattern).
struct MorseEntry {
  uint8_t Pattern;
  uint8_t Length;
};

constexpr uint8_t MorseFirstChar = '+';  // 2Bh
constexpr uint8_t MorseLastChar = 'Z';   // 5Ah
constexpr int MorseTableSize = MorseLastChar - MorseFirstChar + 1;

// "+" (2Bh) to "Z" (5Ah), in character order.
extern const MorseEntry MorseTable[48];
static_assert(MorseTableSize == 48);
