// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The line's ticks: one per character time of the keyer's timebase, 19200 baud at ten bits a
// character.
constexpr int LineTicksPerSecond = 1920;

// How long each kind of mark and space lasts: the dot in ticks, the others in dots. The
// built-in values are the keyer's own at its start: a dot of 5 units of 16 ticks, a dash of 15
// units, 5 units between the elements of a character, 20 after a character and 50 between
// words.
struct MorseTiming {
  double DotTicks = 80;
  double DashDots = 3;
  double GapDots = 1;
  double CharDots = 4;
  double WordDots = 10;
};

// Reads Morse from the key line's timing: the ticks at which the key went down and up during
// one transmission. As a decoder on the air does, it judges each element against the recent
// ones: the timing (dot and dash, the three kinds of space) is fitted to the last marks and
// spaces only, so it follows a speed that changes inside a transmission. A mark far from both
// the recent dot and dash, with another soon after it, starts the fit afresh where the new
// speed explains the marks best (at the first odd mark, or a character or two before it); a
// single odd mark moves nothing. The characters well behind the
// newest are read once and stay read; only the last few may still change as more comes in.
// What it cannot tell from the transmission alone (only dots, or no space of a kind) it takes
// from the timing it starts with, which a monitor carries from one transmission to the next.
//
// Characters are the keyer's own table's (the hyphen keyed as -...-); a pattern that is none of
// them reads as "*".
class MorseDecoder {
 public:
  // Past this many marks the decoder takes no more (Full()); a monitor starts a new one.
  static constexpr size_t Capacity = 4096;
  // The timing is fitted to this many marks at most, and characters are read for good once
  // this many marks follow them.
  static constexpr size_t FitMarks = 48;
  static constexpr size_t OpenMarks = 24;
  // The speed shown is the one of this many last marks.
  static constexpr size_t SpeedMarks = 8;

  explicit MorseDecoder(const MorseTiming& prior = {});

  // Key edges in tick order. A second edge of the same kind is ignored, and so is a key-up
  // before any key-down. A key-down in the tick of the key-up before it continues that mark, as
  // the key never opened on the air (the keyer cuts an element and a paddle's starts).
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

  // The timing fitted to the recent marks and spaces (the prior while there are none).
  MorseTiming Timing() const { return fit_.Timing; }
  // The speed in words a minute from the last marks' dot (1.2 s / dot), once a mark has been
  // seen.
  std::optional<int> Wpm() const;

 private:
  struct Fit {
    MorseTiming Timing;
    double DashFrom = 0;  // marks at least this long are dashes
    double CharFrom = 0;  // spaces at least this long end a character
    double WordFrom = 0;  // and at least this long a word
    double DotForSpeed = 0;
    bool TwoKinds = false;  // the dot and dash were both seen
  };
  // The timing of marks [from, to) and the spaces after them.
  Fit FitTiming(size_t from, size_t to, const MorseTiming& prior) const;
  // The window the timing is fitted to, ending before mark `to`.
  size_t WindowStart(size_t to) const;
  void Refit() { fit_ = FitTiming(WindowStart(marks_.size()), marks_.size(), prior_); }
  // Appends to text what marks [from, to) read with fit; the space after mark to - 1 ends
  // the last character when it is known (or the transmission has ended).
  void Read(const Fit& fit, size_t from, size_t to, std::optional<uint64_t> trailingSpace,
            bool ended, std::string& text) const;
  // Called when a mark has ended: follows the speed.
  void MarkEnded();
  // Where a new speed begins, once a second odd mark has confirmed it.
  size_t NewSpeedFrom() const;
  // How far marks [from, to) and the spaces between them lie from fit's kinds.
  double Cost(const Fit& fit, size_t from, size_t to) const;
  static double MarkDistance(const Fit& fit, double mark);
  static double SpaceDistance(const Fit& fit, double space);
  // Called when a space long enough to end a character has ended: reads the oldest open
  // characters for good.
  void CharacterEnded();
  void Commit(const Fit& fit, size_t to);

  MorseTiming prior_;
  Fit fit_;
  std::vector<uint32_t> marks_;   // key-down lengths in ticks
  std::vector<uint32_t> spaces_;  // spaces_[i] lies between marks_[i] and marks_[i + 1]
  bool keyDown_ = false;
  uint64_t edge_ = 0;  // tick of the last edge

  std::string read_;      // the text read for good
  size_t readMarks_ = 0;  // the marks it holds
  size_t segment_ = 0;    // the first mark keyed at the speed being followed
  size_t oddFrom_ = 0;    // an odd mark, waiting for another to say whether the speed changed
  bool odd_ = false;
  Fit oddFit_;             // the fit before it
  double wordBefore_ = 0;  // where a word's space began at the speed before this one
};

// The character of a pattern of '.' and '-' in the keyer's table, or '*' when it has none.
char MorseCharacter(const std::string& pattern);
