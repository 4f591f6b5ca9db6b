// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/screen/cp437.h"
#include "platform/screen/pc_colours.h"

// Pins the two-way mapping between code page 437 bytes and Unicode, and the conversion of PC text
// attributes into terminal colours. Tables of expected values go through plain functions that take
// their whole input as arguments, so the tests share no state and may run in any order.
TEST(Cp437Test, BoxBlockAndShadeCharacters) {
  struct Case {
    uint8_t Code;
    char32_t Unicode;
  } cases[] = {
      {0xC9, U'╔'}, {0xBB, U'╗'}, {0xC8, U'╚'}, {0xBC, U'╝'}, {0xCD, U'═'}, {0xBA, U'║'},
      {0xDA, U'┌'}, {0xBF, U'┐'}, {0xC0, U'└'}, {0xD9, U'┘'}, {0xC4, U'─'}, {0xB3, U'│'},
      {0xCC, U'╠'}, {0xB9, U'╣'}, {0xCB, U'╦'}, {0xCA, U'╩'}, {0xCE, U'╬'}, {0xC5, U'┼'},
      {0xB0, U'░'}, {0xB1, U'▒'}, {0xB2, U'▓'}, {0xDB, U'█'}, {0xDC, U'▄'}, {0xDF, U'▀'},
      {0xDD, U'▌'}, {0xDE, U'▐'}, {0xFE, U'■'}, {0x10, U'►'}, {0x1E, U'▲'}, {0x7F, U'⌂'},
      {0x41, U'A'}, {0x82, U'é'}, {0xE1, U'ß'}, {0xF8, U'°'}, {0x00, U' '}, {0xFF, U'\u00A0'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.Code), c.Unicode) << std::hex << int(c.Code);
  }
}

TEST(Cp437Test, EveryUpperCodeHasItsOwnGlyphAndMapsBack) {
  // The round trip fails if two upper codes share a Unicode character, because one of them would
  // come back as the other.
  for (int code = 0x80; code <= 0xFF; ++code) {
    EXPECT_EQ(UnicodeToCp437(Cp437ToUnicode(static_cast<uint8_t>(code))), code) << std::hex << code;
  }
  // -1 lies outside 0..255, so a missing character cannot be taken for a code.
  EXPECT_EQ(UnicodeToCp437(U'€'), -1);
  // Carriage return, line feed and bell must stay controls here, not turn into glyphs.
  EXPECT_EQ(Cp437TextToUtf8("\xC9\xCD\r\n\a"), "╔═\r\n\a");
}

TEST(PcColoursTest, AttributesToTerminalColours) {
  // The attribute's low four bits are the foreground and the high four the background. Terminals
  // number colours with the red and blue bits swapped: in 0x1E, 14 (1110) becomes 11 (1011) and 1
  // becomes 4. With eight colours the bright bit moves to the first flag, so 14 becomes 3 plus
  // true. With no colour, a light grey background sets the second flag instead.
  struct Case {
    uint8_t Attribute;
    ColourDepth Depth;
    TerminalStyle Expected;
  } cases[] = {
      {0x1E, ColourDepth::Sixteen, {11, 4, false, false}},  // yellow on blue
      {0x1B, ColourDepth::Sixteen, {14, 4, false, false}},  // light cyan on blue
      {0x7F, ColourDepth::Sixteen, {15, 7, false, false}},  // white on light grey
      {0x78, ColourDepth::Sixteen, {8, 7, false, false}},   // dark grey on light grey
      {0x46, ColourDepth::Sixteen, {3, 1, false, false}},   // brown on red
      {0x9C, ColourDepth::Sixteen, {9, 12, false, false}},  // blink bit as a bright background
      {0x1E, ColourDepth::Eight, {3, 4, true, false}},
      {0x07, ColourDepth::Eight, {7, 0, false, false}},
      {0x7E, ColourDepth::None, {7, 0, true, true}},
      {0x1F, ColourDepth::None, {7, 0, true, false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ConvertAttribute(c.Attribute, c.Depth), c.Expected) << std::hex << int(c.Attribute);
  }
}
