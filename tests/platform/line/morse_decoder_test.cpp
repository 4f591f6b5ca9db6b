// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/morse_decoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "morse/morse_table.h"
#include "tests/platform/line/keyed_lines.h"

namespace {

// Every character the keyer has a pattern for, in words.
const std::string EveryCharacter = "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789 +-./?";

struct Reading {
  std::string Text;
  int Wpm = 0;
  MorseTiming Timing;
};

// Feeds a decoder the key edges of changes and reads the transmission as ended.
Reading Decode(const std::vector<LineChange>& changes, const MorseTiming& prior = {}) {
  MorseDecoder decoder(prior);
  for (const LineChange& change : changes) {
    if (change.Outputs & LineDtr) {
      decoder.KeyDown(change.At.Tick);
    } else {
      decoder.KeyUp(change.At.Tick);
    }
  }
  return {decoder.Final(), decoder.Wpm().value_or(0), decoder.Timing()};
}

Reading SendAndDecode(const KeyerSettings& settings, const std::string& text,
                      const MorseTiming& prior = {}) {
  KeyedLines keyer(settings);
  keyer.SendText(text);
  keyer.RunToPttOff();
  return Decode(keyer.Changes(), prior);
}

TEST(MorseDecoderTest, EveryPatternOfTheKeyersTableReadsAsItsCharacter) {
  int patterns = 0;
  for (int index = 0; index < MorseTableSize; ++index) {
    const MorseEntry& entry = MorseTable[index];
    if (entry.Length == 0) {
      continue;
    }
    std::string pattern;
    for (int bit = 0; bit < entry.Length; ++bit)
      pattern += (entry.Pattern << bit) & 0x80 ? '-' : '.';
    EXPECT_EQ(MorseCharacter(pattern), char(MorseFirstChar + index)) << pattern;
    ++patterns;
  }
  EXPECT_EQ(patterns, 41);
  EXPECT_EQ(MorseCharacter(".-.-"), '*') << "a pattern the keyer never sends";
  EXPECT_EQ(MorseCharacter("......."), '*');
}

// The speed prompt takes 10..260 characters a minute: 11 gives 21 ticks a unit, 80 the built-in
// 16, 259 gives 1. Every unit length in between reads exactly, at the keyer's ratios, by a
// decoder that starts from the built-in timing, and its speed is the unit's.
TEST(MorseDecoderTest, EveryCharacterReadsExactlyAtEverySpeedTheUtilitySets) {
  for (int divisor = 1; divisor <= 21; ++divisor) {
    KeyerSettings settings;
    settings.Divisor = divisor;
    const Reading reading = SendAndDecode(settings, EveryCharacter);
    EXPECT_EQ(reading.Text, EveryCharacter) << divisor << " ticks a unit";
    // A dot of 5 units: 1.2 s / (5 * divisor / 1920 s).
    EXPECT_EQ(reading.Wpm, std::lround(460.8 / divisor)) << divisor << " ticks a unit";
  }
}

TEST(MorseDecoderTest, SlowestStepsOfQrsReadToo) {
  for (int divisor : {40, 200}) {
    KeyerSettings settings;
    settings.Divisor = divisor;
    EXPECT_EQ(SendAndDecode(settings, "CQ DE TEST 73").Text, "CQ DE TEST 73") << divisor;
  }
}

// The ratio prompts (dash, pause, character pause, times ten) at the slowest, built-in and
// fastest speeds, each read by a decoder that starts from the keyer's built-in timing.
TEST(MorseDecoderTest, TextsReadExactlyAtRatioSettingsOfTheUtility) {
  struct Ratios {
    int Dash, Pause, CharPause;
  };
  const Ratios cases[] = {
      {35, 10, 30},   // the prompts' defaults
      {30, 10, 20},   // 3 dots a dash, 3 after a character and 7 between words
      {50, 10, 30},   // the longest dash
      {25, 10, 30},   // a short dash
      {35, 2, 30},    // the shortest gap inside a character
      {35, 16, 30},   // a long gap inside a character
      {35, 10, 10},   // a short character pause
      {35, 10, 60},   // a long character pause
      {35, 10, 100},  // the longest character pause
      {40, 6, 50},    // a long dash, tight characters, wide words
  };
  for (int speed : {11, 80, 259}) {
    for (const Ratios& ratios : cases) {
      const auto settings =
          KeyerSettings::FromPrompts(speed, ratios.Dash, ratios.Pause, ratios.CharPause);
      const Reading reading = SendAndDecode(settings, EveryCharacter);
      EXPECT_EQ(reading.Text, EveryCharacter) << "speed " << speed << " ratios " << ratios.Dash
                                              << "/" << ratios.Pause << "/" << ratios.CharPause;
      EXPECT_EQ(reading.Wpm, std::lround(460.8 / settings.Divisor)) << "speed " << speed;
    }
  }
}

// Across the ratio prompts' ranges: every dash from 1.6 dots, every gap, and every character
// pause that keeps the key up after a character at least 1.5 times the gap inside it (prompt
// values at least half the gap's), at the slowest, built-in and fastest speeds.
TEST(MorseDecoderTest, TextsReadExactlyAcrossTheRatioPrompts) {
  for (int speed : {11, 80, 259}) {
    for (int dash : {16, 25, 35, 50}) {
      for (int pause : {2, 10, 26, 50}) {
        for (int charPause : {pause / 2 + 1, 30, 100}) {
          const auto settings = KeyerSettings::FromPrompts(speed, dash, pause, charPause);
          ASSERT_GE(settings.CharGapUnits * 2, settings.GapUnits);
          EXPECT_EQ(SendAndDecode(settings, EveryCharacter).Text, EveryCharacter)
              << "speed " << speed << " ratios " << dash << "/" << pause << "/" << charPause;
        }
      }
    }
  }
}

// With a single kind of mark the spaces tell dots from dashes; with no spaces at all, the speed
// the decoder starts from does.
TEST(MorseDecoderTest, TextsOfOneKindOfMarkReadExactly) {
  const char* texts[] = {"EEE EE", "TTT TT", "5 H S I", "0 M O", "E", "T", "S", "O"};
  for (int divisor : {21, 16, 1}) {
    KeyerSettings settings;
    settings.Divisor = divisor;
    // The first transmission at a new speed, then one read from where the one before left.
    const MorseTiming tracked = SendAndDecode(settings, "PARIS").Timing;
    for (const char* text : texts) {
      EXPECT_EQ(SendAndDecode(settings, text, tracked).Text, text) << divisor << " tracked";
      if (divisor == 16 || std::string(text).size() > 1) {
        EXPECT_EQ(SendAndDecode(settings, text).Text, text) << divisor << " fresh";
      }
    }
  }
}

// The ticks a unit at a speed in words a minute, as the network front sets it: the unit whose
// dot (5 units) is nearest to 1.2 s / wpm.
int DivisorOfWpm(int wpm) {
  return (4608 + 5 * wpm) / (10 * wpm);
}

// One transmission as the keyer keys it, and what it must read as. Pieces of text follow each
// other in one text, each from its speed on (0: the keyer's built-in speed); inside a piece
// each "+" makes the speed 2 wpm faster from the next character on and each "-" 2 wpm slower,
// as loggers write their messages for the network front. A tap of the dot paddle comes that
// many ticks after the text began; so does the PTT command that stops a beacon, once the key
// has been down for 120 ticks, which cuts a dash.
struct Transmission {
  const char* Name;
  std::vector<std::pair<int, std::string>> Pieces;
  std::optional<uint64_t> TapAt, StopAt;
  const char* Reads;
};

// The speed of the last character keyed, as the decoder shows it when the speed has not changed
// over its last marks.
int LastWpm(const Transmission& transmission) {
  int wpm = 0;
  for (const auto& [pieceWpm, piece] : transmission.Pieces) {
    wpm = pieceWpm;
    size_t last = piece.find_last_not_of("+-");
    for (size_t i = 0; i < piece.size() && i < last; ++i) {
      wpm += piece[i] == '+' ? 2 : (piece[i] == '-' ? -2 : 0);
    }
  }
  // A dot of 5 units: 1.2 s / (5 * divisor / 1920 s).
  return static_cast<int>(std::lround(460.8 / (wpm == 0 ? 16 : DivisorOfWpm(wpm))));
}

std::vector<LineChange> Key(const Transmission& transmission) {
  std::string text;
  std::vector<std::pair<size_t, int>> changes;
  int wpm = 0;
  for (const auto& [pieceWpm, piece] : transmission.Pieces) {
    wpm = pieceWpm;
    if (wpm != 0) {
      changes.push_back({text.size(), DivisorOfWpm(wpm)});
    }
    for (char c : piece) {
      if (c == '+' || c == '-') {
        wpm += c == '+' ? 2 : -2;
        changes.push_back({text.size(), DivisorOfWpm(wpm)});
      } else {
        text += c;
      }
    }
  }
  KeyedLines keyer(KeyerSettings{});
  keyer.SendText(text, changes);
  if (transmission.TapAt) {
    keyer.Run(*transmission.TapAt);
    keyer.Paddle(true, false);
    keyer.Run(1);
    keyer.Paddle(false, false);
  }
  if (transmission.StopAt) {
    keyer.Run(*transmission.StopAt);
    for (int down = 0; down < 120; down = keyer.KeyIsDown() ? down + 1 : 0) keyer.Run(1);
    keyer.Stop();
  }
  keyer.RunToPttOff();
  return keyer.Changes();
}

TEST(MorseDecoderTest, TransmissionsReadAsSent) {
  const Transmission cases[] = {
      {"tlf's speed changes", {{24, "DL1ABC ++5NN--14"}}, {}, {}, "DL1ABC 5NN14"},
      {"tlf's at its slowest", {{12, "DL1ABC ++5NN--14"}}, {}, {}, "DL1ABC 5NN14"},
      {"tlf's at 40 wpm", {{40, "DL1ABC ++5NN--14"}}, {}, {}, "DL1ABC 5NN14"},
      {"xlog's macros",
       {{25, "++++DL1ABC---- 5NN ++++TU---- ----QRS++++"}},
       {},
       {},
       "DL1ABC 5NN TU QRS"},
      {"10, 20 and 35 wpm in one PTT spell",
       {{10, "CQ TEST DE DL1ABC "}, {20, "CQ TEST DE DL1ABC "}, {35, "CQ TEST DE DL1ABC"}},
       {},
       {},
       "CQ TEST DE DL1ABC CQ TEST DE DL1ABC CQ TEST DE DL1ABC"},
      {"10, 20 and 35 wpm, each from the space before it",
       {{10, "CQ TEST DE DL1ABC"}, {20, " CQ TEST DE DL1ABC"}, {35, " CQ TEST DE DL1ABC"}},
       {},
       {},
       "CQ TEST DE DL1ABC CQ TEST DE DL1ABC CQ TEST DE DL1ABC"},
      {"35, 20 and 10 wpm, each from the space before it",
       {{35, "CQ TEST DE DL1ABC"}, {20, " CQ TEST DE DL1ABC"}, {10, " CQ TEST DE DL1ABC"}},
       {},
       {},
       "CQ TEST DE DL1ABC CQ TEST DE DL1ABC CQ TEST DE DL1ABC"},
      {"35, 20 and 10 wpm in one PTT spell",
       {{35, "CQ TEST DE DL1ABC "}, {20, "CQ TEST DE DL1ABC "}, {10, "CQ TEST DE DL1ABC"}},
       {},
       {},
       "CQ TEST DE DL1ABC CQ TEST DE DL1ABC CQ TEST DE DL1ABC"},
      {"a slow-down whose dots are as long as the dashes before",
       {{30, "CQ DE DL1ABC"}, {12, " 5NN 599 SOS"}},
       {},
       {},
       "CQ DE DL1ABC 5NN 599 SOS"},
      {"a speed-up whose dashes are as long as the dots before",
       {{12, "CQ DE DL1ABC"}, {30, " 73 TU 0"}},
       {},
       {},
       "CQ DE DL1ABC 73 TU 0"},
      {"a speed change inside a word",
       {{18, "PARIS"}, {36, "PARIS"}, {18, "PARIS"}},
       {},
       {},
       "PARISPARISPARIS"},
      {"QRQ by 10 wpm a word",
       {{12, "TEST +++++TEST +++++TEST +++++TEST"}},
       {},
       {},
       "TEST TEST TEST TEST"},
      {"a paddle tap into a CQ's first Q", {{0, "CQ CQ DE TEST"}}, 1500, {}, "CT"},
      {"a paddle tap as a CQ's first call ends", {{0, "CQ CQ DE TEST"}}, 2600, {}, "CQE"},
      {"a paddle tap into a CQ's second C", {{0, "CQ CQ DE TEST"}}, 4000, {}, "CQ Y"},
      {"a beacon stopped in a V", {{0, "VVV DE TEST@1"}}, {}, 2000, "VVH"},
      {"a beacon stopped in its last T", {{0, "VVV DE TEST@1"}}, {}, 7000, "VVV DE TESE"},
      {"a fast beacon stopped", {{40, "VVV DE TEST@1"}}, {}, 3000, "VVV DE T"},
  };
  for (const Transmission& transmission : cases) {
    const Reading reading = Decode(Key(transmission));
    EXPECT_EQ(reading.Text, transmission.Reads) << transmission.Name;
    EXPECT_NEAR(reading.Wpm, LastWpm(transmission), 2) << transmission.Name;
  }
}

TEST(MorseDecoderTest, SpeedIsTrackedFromOneTransmissionToTheNext) {
  KeyerSettings fast;
  fast.Divisor = 2;
  const Reading first = SendAndDecode(fast, "VVV TEST");
  EXPECT_EQ(first.Text, "VVV TEST");
  EXPECT_NEAR(first.Timing.DotTicks, 9, 1);
  // A lone dash at this speed is a T only to a decoder that knows the speed.
  EXPECT_EQ(SendAndDecode(fast, "T", first.Timing).Text, "T");
  EXPECT_EQ(SendAndDecode(fast, "T").Text, "E");
}

// Paddle keying: the keyer times the elements, the hand the spaces between characters and
// words (each within the hang time, so all of it is one transmission).
TEST(MorseDecoderTest, PaddleKeyingWithTheHandsSpacingReads) {
  KeyedLines keyer(KeyerSettings{});
  // K squeezed: both contacts from rest give dash, dot, dash; let go as the third begins, in
  // the first half of the dash, so no dot follows.
  keyer.Paddle(true, true);
  keyer.RunToKeyDowns(3);
  keyer.Paddle(false, false);
  keyer.RunToNextElement();
  keyer.Run(180);
  // Then each element tapped for one tick as the one before has ended, with the hand's pauses
  // between characters and words varying as a hand's do, all within the hang time.
  const std::vector<std::vector<std::string>> words = {
      {"-.-.", "--.-"}, {"-..", "."}, {"-", ".", "...", "-"}};
  uint64_t jitter = 0;
  for (const auto& word : words) {
    keyer.Run(200 + (jitter += 37) % 50);  // a word's pause, with the character's below
    for (const std::string& pattern : word) {
      for (char element : pattern) {
        keyer.Paddle(element == '.', element == '-');
        keyer.Run(1);
        keyer.Paddle(false, false);
        keyer.RunToNextElement();
      }
      keyer.Run(160 + (jitter += 37) % 60);  // a character's pause after its last gap
    }
  }
  keyer.RunToPttOff();
  const Reading reading = Decode(keyer.Changes());
  EXPECT_EQ(reading.Text, "K CQ DE TEST");
  EXPECT_EQ(reading.Wpm, 29);
}

TEST(MorseDecoderTest, TextGrowsAsCharactersAndWordsEnd) {
  MorseDecoder decoder;
  // "AN" and a word space at a dot of 80 ticks: . - , - .
  const uint64_t edges[] = {0, 80, 160, 400, 720, 960, 1040, 1120};
  for (size_t i = 0; i < std::size(edges); ++i) {
    i % 2 == 0 ? decoder.KeyDown(edges[i]) : decoder.KeyUp(edges[i]);
  }
  struct Case {
    uint64_t Now;
    const char* Text;
  };
  const Case cases[] = {
      {1130, "A"},    // N's last element has just ended
      {1300, "AN"},   // its character pause is long enough
      {1900, "AN "},  // and the word's
  };
  for (const Case& c : cases) EXPECT_EQ(decoder.Text(c.Now), c.Text) << c.Now;
  EXPECT_EQ(decoder.Final(), "AN");
  decoder.KeyDown(2000);
  EXPECT_EQ(decoder.Text(2050), "AN ") << "a character is not shown while it is keyed";
}

TEST(MorseDecoderTest, EdgesOutOfTurnAreIgnored) {
  MorseDecoder decoder;
  decoder.KeyUp(5);
  EXPECT_TRUE(decoder.Empty());
  EXPECT_FALSE(decoder.Wpm());
  EXPECT_EQ(decoder.Final(), "");
  decoder.KeyDown(10);
  decoder.KeyDown(30);
  decoder.KeyUp(89);
  decoder.KeyUp(200);
  EXPECT_EQ(decoder.Final(), "E");
  EXPECT_EQ(decoder.Timing().DotTicks, 79);
}

TEST(MorseDecoderTest, StopsTakingMarksWhenFull) {
  MorseDecoder decoder;
  uint64_t tick = 0;
  for (size_t i = 0; i < MorseDecoder::Capacity + 10; ++i) {
    decoder.KeyDown(tick += 80);
    decoder.KeyUp(tick += 80);
  }
  EXPECT_TRUE(decoder.Full());
  EXPECT_EQ(decoder.Final(), "*") << "one long run of dots";
}

}  // namespace
