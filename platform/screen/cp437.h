// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Code page 437, the PC's character set, and Unicode. Every one of the 256 codes has a glyph on
// the screen: the control codes 01h..1Fh are the faces, arrows and card suits, 7Fh is the house,
// B0h..DFh the shades, boxes and blocks. Code 00h and FFh show as blanks.
char32_t Cp437ToUnicode(uint8_t code);
// The code whose glyph is the character, or -1. ASCII maps to itself.
int UnicodeToCp437(char32_t character);
// Text as a terminal shows it in UTF-8: printable codes as their glyphs; the control characters
// CR, LF, BEL and BS are kept as controls.
std::string Cp437TextToUtf8(std::string_view text);
std::string Utf8Encode(char32_t character);
