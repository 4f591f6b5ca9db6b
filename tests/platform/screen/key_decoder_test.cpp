// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/key_decoder.h"

#include <gtest/gtest.h>

namespace {

// Turns key words into four-digit groups, so that a failed comparison reads like the hexadecimal
// tables below instead of as decimal numbers.
std::string Hex(const std::vector<KeyWord>& keys) {
  std::string text;
  char word[8];
  for (KeyWord key : keys) {
    std::snprintf(word, sizeof word, "%04X ", key);
    text += word;
  }
  return text;
}

}  // namespace

TEST(KeyDecoderTest, TerminalInputBecomesBiosKeyWords) {
  // A BIOS key word has the scan code in the high byte and the character in the low byte: Enter is
  // 0x1C0D, and Up, which has no character, is 0x4800. The Alt-1 input is split into two literals
  // because "\x1b1" would be read as one longer hex escape.
  struct Case {
    const char* Input;
    std::vector<KeyWord> Expected;
  } cases[] = {
      {"a", {0x0061}},
      {"\r", {0x1C0D}},
      {"\x1b", {0x011B}},  // a lone Esc once the delay has passed
      {"\x7f", {0x0E08}},
      {"\b", {0x0E08}},
      {"\t", {0x0F09}},
      {"\x03", {KeyCtrlBreak}},
      {"\x1bOP\x1bOQ\x1bOR\x1bOS", {0x3B00, 0x3C00, 0x3D00, 0x3E00}},
      {"\x1b[11~\x1b[15~\x1b[17~\x1b[21~", {0x3B00, 0x3F00, 0x4000, 0x4400}},
      {"\x1b[23~\x1b[24~", {0x8500, 0x8600}},
      {"\x1b[[A\x1b[[E", {0x3B00, 0x3F00}},  // Linux console
      {"\x1b[A\x1b[B\x1b[C\x1b[D", {0x4800, 0x5000, 0x4D00, 0x4B00}},
      {"\x1bOA\x1bOD", {0x4800, 0x4B00}},  // application cursor mode
      {"\x1b[H\x1b[F\x1b[1~\x1b[4~", {0x4700, 0x4F00, 0x4700, 0x4F00}},
      {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {0x5200, 0x5300, 0x4900, 0x5100}},
      {"\x1b[1;5D\x1b[1;5C\x1b[1;5F", {0x7300, 0x7400, 0x7500}},
      {"\x1b[1;2P\x1b[15;5~\x1b[21;3~", {0x5400, 0x6200, 0x7100}},
      {"\x1b[Z", {0x0F00}},
      {"\x1bx\x1b"
       "1",
       {0x2D00, 0x7800}},  // Alt-X, Alt-1
      {"\x1b\x1b", {0x011B, 0x011B}},
      {"\x1b[", {0x011B, 0x005B}},
      {"\x1b[99~z", {0x007A}},                     // an unknown sequence gives nothing
      {"\xe2\x95\x94\xc3\xa9", {0x00C9, 0x0082}},  // UTF-8 to code page 437
      {"\xe2\x82\xac", {}},                        // no such character in code page 437
  };
  for (const Case& c : cases) {
    // Skipping the first byte keeps a raw Esc out of the test log; it needs inputs of at least one
    // byte.
    EXPECT_EQ(Hex(DecodeKeys(c.Input)), Hex(c.Expected)) << "input after Esc: " << c.Input + 1;
  }
  // A NUL would end a C string, so this input needs an explicit length and cannot go in the table.
  EXPECT_EQ(DecodeKeys(std::string("\0", 1)), (std::vector<KeyWord>{0x0300}));  // Ctrl-@
}

TEST(KeyDecoderTest, EveryVt220NumberGivesItsKeyAndTheGapsNone) {
  const struct {
    int Number;
    KeyWord Key;  // 0: no key
  } cases[] = {
      {1, 0x4700},  {2, 0x5200},  {3, 0x5300},  {4, 0x4F00},  {5, 0x4900},
      {6, 0x5100},  {7, 0x4700},  {8, 0x4F00},  {9, 0},       {10, 0},
      {11, 0x3B00}, {12, 0x3C00}, {13, 0x3D00}, {14, 0x3E00}, {15, 0x3F00},
      {16, 0},      {17, 0x4000}, {18, 0x4100}, {19, 0x4200}, {20, 0x4300},
      {21, 0x4400}, {22, 0},      {23, 0x8500}, {24, 0x8600}, {25, 0},
  };
  for (const auto& c : cases) {
    const std::string input = "\x1b[" + std::to_string(c.Number) + "~";
    // A zero in the table becomes an empty list, since a gap must give no key word at all, not a
    // key word of 0.
    EXPECT_EQ(Hex(DecodeKeys(input)),
              Hex(c.Key ? std::vector<KeyWord>{c.Key} : std::vector<KeyWord>{}))
        << "CSI " << c.Number << " ~";
  }
  EXPECT_EQ(Hex(DecodeKeys("\x1bOH\x1bOF\x1bOM")), Hex({0x4700, 0x4F00, 0x1C0D}));
}

TEST(KeyDecoderTest, EscIsHeldUntilTheDelayOrTheRestOfTheSequence) {
  // Bytes are fed singly here because DecodeKeys takes a whole input and would not show the state
  // in between.
  KeyDecoder decoder;
  std::vector<KeyWord> keys;
  decoder.Feed(0x1B, keys);
  EXPECT_TRUE(keys.empty());
  // After Esc alone the decoder cannot know whether a sequence follows, so it gives no key yet and
  // reports that it is holding one.
  EXPECT_TRUE(decoder.Holding());
  decoder.Feed('[', keys);
  decoder.Feed('A', keys);
  EXPECT_EQ(keys, (std::vector<KeyWord>{KeyUp}));
  EXPECT_FALSE(decoder.Holding());
  decoder.Feed(0x1B, keys);
  decoder.Timeout(keys);
  // The list still has the earlier Up in it, so the Esc released by the timeout is looked for at
  // the back.
  EXPECT_EQ(keys.back(), KeyEsc);
  EXPECT_FALSE(decoder.Holding());
}
