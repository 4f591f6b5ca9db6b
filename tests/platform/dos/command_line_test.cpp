// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Taking the words by value gives this function writable strings to point at; the pointers are
// valid until it returns.
void SetWords(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  SetCommandLine(static_cast<int>(argv.size()), argv.data());
}

std::vector<std::string> Parameters() {
  std::vector<std::string> found;
  // Parameters are numbered from 1; the program's name is not among them.
  for (int n = 1; n <= ParamCount(); ++n) {
    found.push_back(ParamStr(n));
  }
  return found;
}

TEST(CommandLine, TailIsSplitAtEveryCharacterOf20hOrLess) {
  struct Case {
    std::vector<std::string> Words;
    std::vector<std::string> Parameters;
  };
  // Word boundaries do not survive: "1 0" yields two parameters and an empty word yields none.
  const Case cases[] = {
      {{"torba"}, {}},
      {{"torba", "1", "0", "1", "0", "$61"}, {"1", "0", "1", "0", "$61"}},
      {{"torba", "1 0", "\t2\x01x", ""}, {"1", "0", "2", "x"}},
      {{"palvek", "  $60  ", "97"}, {"$60", "97"}},
      {{"palvek", "\xE9t\xE9!"}, {"\xE9t\xE9!"}},  // codes above 7Fh are not separators
  };
  for (const Case& c : cases) {
    SetWords(c.Words);
    EXPECT_EQ(Parameters(), c.Parameters) << "from " << testing::PrintToString(c.Words);
    EXPECT_EQ(ParamStr(ParamCount() + 1), "");
  }
}

TEST(CommandLine, NumberConversion) {
  struct Case {
    const char* Text;
    bool Valid;
    int16_t Value;
  };
  // Hex digits may fill all 16 bits, so $FFFF is accepted as -1, while decimal 32768 is out of
  // range.
  const Case cases[] = {
      {"96", true, 96},       {"$60", true, 96},
      {"$ff", true, 255},     {"$Ff", true, 255},
      {"255", true, 255},     {"+2", true, 2},
      {"02", true, 2},        {"$2", true, 2},
      {"60", true, 60},       {"-1", true, -1},
      {"256", true, 256},     {"$100", true, 256},
      {"32767", true, 32767}, {"-32768", true, -32768},
      {"$FFFF", true, -1},    {"-$10", true, -16},
      {"", false, 0},         {"$", false, 0},
      {"+", false, 0},        {"-", false, 0},
      {"9x", false, 0},       {"1x", false, 0},
      {"abc", false, 0},      {"$fg", false, 0},
      {" 1", false, 0},       {"1 ", false, 0},
      {"$+1", false, 0},      {"0x10", false, 0},
      {"32768", false, 0},    {"-32769", false, 0},
      {"$10000", false, 0},   {"99999999999", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects 12345, so a conversion that reports success without storing a value is
    // caught.
    int16_t value = 12345;
    EXPECT_EQ(StrToInt(c.Text, value), c.Valid) << '"' << c.Text << '"';
    if (c.Valid) {
      EXPECT_EQ(value, c.Value) << '"' << c.Text << '"';
    }
  }
  // The keyer compares the interrupt number unsigned: "-1" is 65535 there, not below 96.
  int16_t value = 0;
  ASSERT_TRUE(StrToInt("-1", value));
  EXPECT_EQ(static_cast<uint16_t>(value), 0xFFFF);
}

}  // namespace
