// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

// The program's standard text output as the keyer writes it: bytes go to standard output as they
// are (lines end with carriage return and line feed, written by the caller). High and low
// intensity become the terminal's bold and normal text when standard output is a terminal, and
// nothing otherwise.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text);  // text, then CR LF
void HighVideo();
void LowVideo();
