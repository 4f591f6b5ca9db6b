// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

// The DOS command tail: the argument words joined with blanks, split again at every character of
// code 20h or less.
void SetCommandLine(int argc, char** argv);
int ParamCount();
std::string ParamStr(int n);  // 1-based; empty beyond ParamCount

// The run time's integer conversion into a 16-bit integer: optional "+" or "-", then decimal
// digits, or "$" and hexadecimal digits in either case. False for anything else (the empty text
// included), and for a value that does not fit.
bool StrToInt(const std::string& text, int16_t& value);
