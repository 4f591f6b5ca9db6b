// SPDX-License-Identifier: GPL-3.0-or-later
#include "morse/morse_table.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each character beside its pattern as a sender writes it; "" for a character without one.
const struct {
  char Character;
  const char* Elements;
} Expected[48] = {
    {'+', ".-.-."},  {',', ""},      {'-', "-...-"}, {'.', ".-.-.-"}, {'/', "-..-."},
    {'0', "-----"},  {'1', ".----"}, {'2', "..---"}, {'3', "...--"},  {'4', "....-"},
    {'5', "....."},  {'6', "-...."}, {'7', "--..."}, {'8', "---.."},  {'9', "----."},
    {':', ""},       {';', ""},      {'<', ""},      {'=', ""},       {'>', ""},
    {'?', "..--.."}, {'@', ""},      {'A', ".-"},    {'B', "-..."},   {'C', "-.-."},
    {'D', "-.."},    {'E', "."},     {'F', "..-."},  {'G', "--."},    {'H', "...."},
    {'I', ".."},     {'J', ".---"},  {'K', "-.-"},   {'L', ".-.."},   {'M', "--"},
    {'N', "-."},     {'O', "---"},   {'P', ".--."},  {'Q', "--.-"},   {'R', ".-."},
    {'S', "..."},    {'T', "-"},     {'U', "..-"},   {'V', "...-"},   {'W', ".--"},
    {'X', "-..-"},   {'Y', "-.--"},  {'Z', "--.."},
};

std::string Decode(const MorseEntry& entry) {
  std::string elements;
  for (int index = 0; index < entry.Length; ++index) {
    elements += (entry.Pattern & (0x80 >> index)) != 0 ? '-' : '.';
  }
  return elements;
}

TEST(MorseTable, EveryEntryMatchesItsCharacter) {
  int withPattern = 0;
  for (int index = 0; index < 48; ++index) {
    const MorseEntry& entry = MorseTable[index];
    const char character = Expected[index].Character;
    ASSERT_EQ(character, '+' + index);
    EXPECT_EQ(Decode(entry), Expected[index].Elements) << "character " << character;
    // Bits beyond the last element are 0, so an empty entry is all zero.
    EXPECT_EQ(entry.Pattern & (0xFF >> entry.Length), 0) << "character " << character;
    EXPECT_LE(entry.Length, 6);
    withPattern += entry.Length > 0 ? 1 : 0;
  }
  EXPECT_EQ(withPattern, 41);
}

}  // namespace
