// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/command_line.h"

#include <vector>

namespace {

// Keeps the program's name and parameters for the whole process, and turns text into 16-bit
// integers. SetCommandLine replaces both values; ParamCount and ParamStr read them, so they report
// nothing until it has run. StrToInt stands apart and touches neither.
std::string programName;
std::vector<std::string> parameters;

bool IsSeparator(char c) {
  // Compared as unsigned, or a character above 7Fh would count as a separator where char is
  // signed.
  return static_cast<unsigned char>(c) <= 0x20;
}

int DigitValue(char c, int base) {
  int value = -1;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  }
  // In base 10 the letter 'a' gives 10, which is not below the base, so it is refused here.
  return value < base ? value : -1;
}

}  // namespace

void SetCommandLine(int argc, char** argv) {
  programName = argc > 0 && argv[0] ? argv[0] : "";
  // The command tail as DOS keeps it: the words joined with blanks.
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      tail += ' ';
    }
    tail += argv[i];
  }
  parameters.clear();
  std::string word;
  // Blanks inside an argument split it too: "a b" and "c" become three parameters, and an empty
  // argument disappears.
  for (char c : tail) {
    if (IsSeparator(c)) {
      if (!word.empty()) {
        parameters.push_back(word);
        word.clear();
      }
    } else {
      word += c;
    }
  }
  if (!word.empty()) {
    parameters.push_back(word);
  }
}

int ParamCount() {
  return static_cast<int>(parameters.size());
}

std::string ParamStr(int n) {
  if (n == 0) {
    return programName;
  }
  if (n < 0 || n > ParamCount()) {
    return {};
  }
  return parameters[static_cast<size_t>(n - 1)];
}

bool StrToInt(const std::string& text, int16_t& value) {
  size_t at = 0;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    negative = text[at] == '-';
    ++at;
  }
  int base = 10;
  if (at < text.size() && text[at] == '$') {
    base = 16;
    ++at;
  }
  if (at == text.size()) {
    return false;  // no digits at all: "", "+", "$"
  }
  // Decimal must fit the signed 16-bit range; hexadecimal is the 16-bit pattern ($FFFF is -1).
  const int32_t limit = base == 16 ? 0xFFFF : (negative ? 32768 : 32767);
  int32_t magnitude = 0;
  for (; at < text.size(); ++at) {
    int digit = DigitValue(text[at], base);
    if (digit < 0) {
      return false;
    }
    // The limit is checked after each digit, so this stays within 65535 * 16 + 15 and cannot
    // overflow.
    magnitude = magnitude * base + digit;
    if (magnitude > limit) {
      return false;
    }
  }
  int32_t signedValue = negative ? -magnitude : magnitude;
  // Keeps the low 16 bits: "-32768" becomes 8000h, which is -32768, and "-$FFFF" becomes 1.
  value = static_cast<int16_t>(static_cast<uint16_t>(signedValue & 0xFFFF));
  return true;
}
