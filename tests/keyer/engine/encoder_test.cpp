// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/engine/encoder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tests how EncodeText turns characters into a list of element codes, and where it stops when the
// list is full. Text builds the input, a Fixture supplies a list filled with a marker value, and
// Codes spells the result as letters to compare. Entry 0 of the list holds the count and the codes
// follow from entry 1, so the tests can check both what was written and that the entries behind it
// still hold the marker.
KeyerText<255> Text(const std::string& characters) {
  KeyerText<255> text{};
  // The length is a single byte, so characters may hold 255 at most; the longest text here has
  // 200.
  text.Length = static_cast<uint8_t>(characters.size());
  for (size_t index = 0; index < characters.size(); ++index) {
    text.Chars[index] = static_cast<uint8_t>(characters[index]);
  }
  return text;
}

// The codes of a list written as "." Dot, "-" Dash, "g" Gap, "p" CharPause.
std::string Codes(const uint16_t (&list)[ElementListCapacity + 1]) {
  std::string codes;
  for (int index = 1; index <= list[0]; ++index) {
    switch (list[index]) {
      case Dot:
        codes += '.';
        break;
      case Dash:
        codes += '-';
        break;
      case Gap:
        codes += 'g';
        break;
      case CharPause:
        codes += 'p';
        break;
      default:
        // No expected string contains "?", so an unknown code makes the comparison fail.
        codes += '?';
    }
  }
  return codes;
}

struct Fixture {
  uint16_t List[ElementListCapacity + 1];
  Fixture() {
    for (uint16_t& entry : List) {
      entry = 0xAAAA;  // marks entries the encoder must not touch
    }
  }
  int Untouched() const {
    int count = 0;
    for (uint16_t entry : List) {
      count += entry == 0xAAAA ? 1 : 0;
    }
    return count;
  }
};

// A character with a code ends in "gp", a space adds "pp", and one without a code adds a single
// "p". So "T E" is "-gp", "pp" and ".gp" joined together.
TEST(EncodeText, GivesTheCodesOfEachCharacter) {
  const struct {
    std::string Text;
    std::string Codes;
  } cases[] = {
      {"E", ".gp"},
      {"e", ".gp"},
      {"A", ".g-gp"},
      {"z", "-g-g.g.gp"},
      {"T E", "-gppp.gp"},
      {" E", "pp.gp"},
      {"E  T", ".gppppp-gp"},
      {",", "p"},
      {",,", "pp"},
      {"@=", "pp"},
      {"?", ".g.g-g-g.g.gp"},
      {"-", "-g.g.g.g-gp"},
      {"[", "p"},
      {"\x80", "p"},
      {"\xE4", "p"},
      {"\x01", "p"},
      {"", ""},
  };
  for (const auto& example : cases) {
    Fixture fixture;
    EncodeText(Text(example.Text), fixture.List);
    EXPECT_EQ(Codes(fixture.List), example.Codes) << "text \"" << example.Text << "\"";
    // The list has one entry more than its capacity, and the count in entry 0 is written even for
    // an empty text. "A" gives 5 codes, so 6 entries change and capacity minus 5 keep the marker.
    EXPECT_EQ(fixture.Untouched(), ElementListCapacity - static_cast<int>(example.Codes.size()))
        << "text \"" << example.Text << "\"";
  }
}

// A "?" takes 13 entries: six marks, a gap after each, and the character pause. 78 of them make
// 1014.
TEST(EncodeText, SeventyEightLongestCharactersFit) {
  Fixture fixture;
  EncodeText(Text(std::string(78, '?')), fixture.List);
  EXPECT_EQ(fixture.List[0], 1014);
  EXPECT_EQ(fixture.List[1014], CharPause);
}

// After 78 "?" 10 of the 1024 entries are free. "EEE" takes 9, which leaves one: enough for ",",
// but not for "A" with 5 or a space with 2. The "," behind the "A" would fit and is still not
// sent, so the count stays at 1023. A "." needs 13 entries like "?", hence 1014 again.
TEST(EncodeText, AnOverlongTextIsCutAfterTheLastCharacterThatFitsWhole) {
  const struct {
    std::string Text;
    int Count;
    int LastCode;
  } cases[] = {
      {std::string(80, '?'), 1014, CharPause},            // the 79th "?" would need 1027
      {std::string(78, '?') + "EEE,", 1024, CharPause},   // exactly full
      {std::string(78, '?') + "EEEA,", 1023, CharPause},  // stops at "A", sends nothing after it
      {std::string(78, '?') + "EEE ", 1023, CharPause},   // a space needs two codes
      {std::string(200, '.'), 1014, CharPause},
  };
  for (const auto& example : cases) {
    Fixture fixture;
    EncodeText(Text(example.Text), fixture.List);
    EXPECT_EQ(fixture.List[0], example.Count) << example.Text.size() << " characters";
    EXPECT_EQ(fixture.List[example.Count], example.LastCode);
    for (int index = example.Count + 1; index <= ElementListCapacity; ++index) {
      // ASSERT ends the test at the first overwritten entry, instead of reporting each one that
      // follows.
      ASSERT_EQ(fixture.List[index], 0xAAAA) << "entry " << index << " written";
    }
  }
}

}  // namespace
