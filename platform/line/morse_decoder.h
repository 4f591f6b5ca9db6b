// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The line's ticks: one per character time of the keyer's timebase, 19200 baud at ten bits a
// character.
constexpr int LineTicksPerSecond = 1920;

// How long each kind of mark and space lasts: the dot in ticks, the others in dots.
// The built-in values are the keyer's own at its start: a dot of 5 units of 16 ticks, a dash of
// 15 units, 5 units between the elements of a character, 20 after a character and 50 between
// words.
struct MorseTiming {
  double DotTicks = 80;
  double DashDots = 3;
  double GapDots = 1;
  double CharDots = 4;
  double WordDots = 10;
};

// Reads Morse from the key line's timing: the ticks at which the key went down and up during
// one transmission. It keeps every mark and space and fits the timing to all of them at once
// (the dot and dash from the marks, the three kinds of space around the dot), so the speed is
// tracked from the elements themselves and a whole transmission is read at one speed. What it
// cannot tell from the transmission alone (only dots, or no space of a kind) it takes from the
// timing it starts with, which a monitor carries from one transmission to the next.
//
// Characters are the keyer's own table's (the hyphen keyed as -...-); a pattern that is none of
// them reads as "*".
class MorseDecoder {
 public:
  // Past this many marks the decoder takes no more (Full()); a monitor starts a new one.
  static constexpr size_t Capacity = 4096;

  explicit MorseDecoder(const MorseTiming& prior = {}) : prior_(prior) {}

  // Key edges in tick order. A second edge of the same kind is ignored, and so is a key-up
  // before any key-down.
  void KeyDown(uint64_t tick);
  void KeyUp(uint64_t tick);

  bool Full() const { return marks_.size() >= Capacity; }
  bool Empty() const { return marks_.empty(); }

  // The text read so far at tick `now`: a character counts once the key has been up long
  // enough after it to end it, and a word once its space is long enough; leading and repeated
  // spaces never show. Final() reads the transmission as ended: its last character counts and
  // a space at its end does not show.
  std::string Text(uint64_t now) const;
  std::string Final() const;

  // The timing fitted to the marks and spaces so far (the prior while there are none).
  MorseTiming Timing() const;
  // The speed in words a minute from the fitted dot (1.2 s / dot), once a mark has been seen.
  std::optional<int> Wpm() const;

 private:
  struct Fit {
    MorseTiming Timing;
    double DashFrom = 0;  // marks at least this long are dashes
    double CharFrom = 0;  // spaces at least this long end a character
    double WordFrom = 0;  // and at least this long a word
    double DotForSpeed = 0;
  };
  Fit FitTiming() const;
  std::string Read(const Fit& fit, std::optional<uint64_t> trailingSpace, bool ended) const;

  MorseTiming prior_;
  std::vector<uint32_t> marks_;   // key-down lengths in ticks
  std::vector<uint32_t> spaces_;  // spaces_[i] lies between marks_[i] and marks_[i + 1]
  bool keyDown_ = false;
  uint64_t edge_ = 0;  // tick of the last edge
};

// The character of a pattern of '.' and '-' in the keyer's table, or '*' when it has none.
char MorseCharacter(const std::string& pattern);
