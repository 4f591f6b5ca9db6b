// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// PC text attributes on a terminal. The PC numbers its eight colours blue = 1, green = 2,
// red = 4 (bits B, G, R); the terminal's (ANSI) order is red = 1, green = 2, blue = 4, so the
// conversion swaps bits 0 and 2. Bit 3 of either nibble is the bright half of the 16 colours;
// the background's bit 3 (blink on a PC) is taken as a bright background.
enum class ColourDepth { None, Eight, Sixteen };

struct TerminalStyle {
  int Foreground = 7;  // ANSI colour number, 0..15 (0..7 for ColourDepth::Eight)
  int Background = 0;
  bool Bold = false;     // stands in for the bright foreground on an 8-colour terminal
  bool Reverse = false;  // stands in for a light background on a terminal without colours
  bool operator==(const TerminalStyle&) const = default;
};

int PcColourToAnsi(int pcColour);  // 0..15 to 0..15
TerminalStyle ConvertAttribute(uint8_t attribute, ColourDepth depth);
