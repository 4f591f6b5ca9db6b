// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/morse_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "morse/morse_table.h"
#include "platform/line/timing_fit.h"

namespace {

// A mark that differs by this factor from both the recent dot and dash is odd.
constexpr double OtherSpeed = 1.45;
// A second odd mark at most this many marks after the one before means a new speed.
constexpr size_t OddMarksApart = 3;
// The new speed may have begun up to this many marks before the first odd one.
constexpr size_t SplitReach = 8;
// The speed is known once this many marks of dots and dashes have been seen at it.
constexpr size_t KnownSpeedMarks = 6;
}  // namespace

char MorseCharacter(const std::string& pattern) {
  if (pattern.empty() || pattern.size() > 8) {
    return '*';
  }
  for (int index = 0; index < MorseTableSize; ++index) {
    const MorseEntry& entry = MorseTable[index];
    if (entry.Length != pattern.size()) {
      continue;
    }
    bool same = true;
    for (size_t bit = 0; bit < pattern.size() && same; ++bit) {
      same = (pattern[bit] == '-') == (((entry.Pattern << bit) & 0x80) != 0);
    }
    if (same) {
      return static_cast<char>(MorseFirstChar + index);
    }
  }
  return '*';
}

MorseDecoder::MorseDecoder(const MorseTiming& prior) : prior_(prior) {
  Refit();
}

void MorseDecoder::KeyDown(uint64_t tick) {
  if (keyDown_ || Full()) {
    return;
  }
  keyDown_ = true;
  if (marks_.empty()) {
    edge_ = tick;
    return;
  }
  if (tick == edge_) {
    // The key opened for no time at all: the mark goes on, and is judged again when it ends.
    edge_ = tick - marks_.back();
    marks_.pop_back();
    if (odd_ && oddFrom_ >= marks_.size()) {
      odd_ = false;
    }
    Refit();
    return;
  }
  spaces_.push_back(static_cast<uint32_t>(std::min<uint64_t>(tick - edge_, UINT32_MAX)));
  edge_ = tick;
  Refit();
  if (spaces_.back() >= fit_.CharFrom) {
    CharacterEnded();
  }
}

void MorseDecoder::KeyUp(uint64_t tick) {
  if (!keyDown_) {
    return;
  }
  // A mark lasts at least a tick, so lengths stay positive for the logarithms.
  marks_.push_back(static_cast<uint32_t>(std::clamp<uint64_t>(tick - edge_, 1, UINT32_MAX)));
  keyDown_ = false;
  edge_ = tick;
  MarkEnded();
}

size_t MorseDecoder::WindowStart(size_t to) const {
  return std::max(segment_, to > FitMarks ? to - FitMarks : size_t{0});
}

MorseDecoder::Fit MorseDecoder::FitTiming(size_t from, size_t to, const MorseTiming& prior) const {
  const std::vector<double> marks(marks_.begin() + static_cast<std::ptrdiff_t>(from),
                                  marks_.begin() + static_cast<std::ptrdiff_t>(to));
  const size_t spacesTo = std::min(to, spaces_.size());
  const std::vector<double> spaces(
      spaces_.begin() + static_cast<std::ptrdiff_t>(std::min(from, spacesTo)),
      spaces_.begin() + static_cast<std::ptrdiff_t>(spacesTo));

  Fit fit;
  const MarkKinds kinds = FitMarkKinds(marks, spaces, prior);
  const double dot = kinds.DotTicks;
  const double dashDots = kinds.DashDots;
  fit.TwoKinds = kinds.TwoKinds;
  const std::array<double, 3> centres = FitSpaceKinds(spaces, dot, prior);

  fit.Timing = {dot, dashDots, centres[0] / dot, centres[1] / dot, centres[2] / dot};
  fit.DashFrom = dot * std::sqrt(dashDots);
  fit.CharFrom = std::sqrt(centres[0] * centres[1]);
  fit.WordFrom = std::sqrt(centres[1] * centres[2]);
  // The keyer keys a dot inside a text a tick short of its units (the line changes in the tick
  // after the unit's last), so the dot is a tick longer than its marks.
  fit.DotForSpeed = dot + 1;
  return fit;
}

void MorseDecoder::MarkEnded() {
  // A mark far from both the recent dot and dash is odd; another one soon after it means the
  // speed has changed, and the fit starts again where the new speed explains the marks best.
  const size_t index = marks_.size() - 1;
  const Fit& recent = odd_ ? oddFit_ : fit_;
  const double mark = marks_[index];
  const double dash = recent.Timing.DotTicks * recent.Timing.DashDots;
  const bool odd = recent.TwoKinds && index - WindowStart(index) >= KnownSpeedMarks &&
                   Distance(mark, recent.Timing.DotTicks) > std::log(OtherSpeed) &&
                   Distance(mark, dash) > std::log(OtherSpeed);
  if (odd && odd_) {
    const size_t at = NewSpeedFrom();
    const Fit old = FitTiming(WindowStart(at), at, prior_);
    Commit(old, at);
    if (!read_.empty() && read_.back() == ' ') {
      read_.pop_back();  // the space before the new speed is judged with it
    }
    wordBefore_ = old.WordFrom;
    prior_ = old.Timing;
    segment_ = at;
    odd_ = false;
  } else if (odd) {
    odd_ = true;
    oddFrom_ = index;
    oddFit_ = fit_;
  } else if (odd_ && index - oddFrom_ >= OddMarksApart) {
    odd_ = false;
  }
  Refit();
}

size_t MorseDecoder::NewSpeedFrom() const {
  // The marks just before the first odd one may be at the new speed too (a dot slowed down to
  // the length of a dash is not odd): of the places a little before it, the one where the fit
  // before and a fit from there on explain the marks and spaces best.
  const size_t end = marks_.size();
  const size_t from =
      std::max({readMarks_, segment_ + 1, oddFrom_ - std::min(oddFrom_, SplitReach)});
  size_t best = oddFrom_;
  double least = HUGE_VAL;
  for (size_t at = from; at <= oddFrom_; ++at) {
    if (at < oddFrom_ && spaces_[at - 1] < oddFit_.CharFrom) {
      continue;  // a new speed begins with a character
    }
    const Fit after = FitTiming(at, end, prior_);
    double cost = Cost(oddFit_, from, at) + Cost(after, at, end);
    if (at > from) {
      cost +=
          std::min(SpaceDistance(oddFit_, spaces_[at - 1]), SpaceDistance(after, spaces_[at - 1]));
    }
    if (cost < least) {
      least = cost;
      best = at;
    }
  }
  return best;
}

double MorseDecoder::MarkDistance(const Fit& fit, double mark) {
  return std::min(Distance(mark, fit.Timing.DotTicks),
                  Distance(mark, fit.Timing.DotTicks * fit.Timing.DashDots));
}

double MorseDecoder::SpaceDistance(const Fit& fit, double space) {
  const MorseTiming& timing = fit.Timing;
  return std::min({Distance(space, timing.DotTicks * timing.GapDots),
                   Distance(space, timing.DotTicks * timing.CharDots),
                   Distance(space, timing.DotTicks * timing.WordDots)});
}

double MorseDecoder::Cost(const Fit& fit, size_t from, size_t to) const {
  double cost = 0;
  for (size_t i = from; i < to; ++i) {
    cost += MarkDistance(fit, marks_[i]);
    if (i + 1 < to) {
      cost += SpaceDistance(fit, spaces_[i]);
    }
  }
  return cost;
}

void MorseDecoder::CharacterEnded() {
  // The oldest characters are read for good, but not an odd mark that may start a new speed.
  const size_t end = odd_ ? oddFrom_ : marks_.size();
  while (marks_.size() - readMarks_ > OpenMarks) {
    size_t last = readMarks_;
    while (last < end && spaces_[last] < fit_.CharFrom) ++last;
    if (last >= end) {
      break;
    }
    Commit(fit_, last + 1);
  }
}

void MorseDecoder::Commit(const Fit& fit, size_t to) {
  if (to > readMarks_) {
    Read(fit, readMarks_, to, std::nullopt, false, read_);
    readMarks_ = to;
  }
}

void MorseDecoder::Read(const Fit& fit, size_t from, size_t to,
                        std::optional<uint64_t> trailingSpace, bool ended,
                        std::string& text) const {
  std::string pattern;
  if (from == segment_ && from > 0 && !text.empty() && text.back() != ' ' &&
      spaces_[from - 1] >= std::sqrt(wordBefore_ * fit.WordFrom)) {
    // The space before a new speed may be keyed at either speed, so it is judged midway.
    text += ' ';
  }
  auto space = [&](double length) {
    if (length >= fit.CharFrom && !pattern.empty()) {
      text += MorseCharacter(pattern);
      pattern.clear();
    }
    if (length >= fit.WordFrom && !text.empty() && text.back() != ' ') {
      text += ' ';
    }
  };
  for (size_t i = from; i < to; ++i) {
    pattern += marks_[i] >= fit.DashFrom ? '-' : '.';
    if (i < spaces_.size()) {
      space(spaces_[i]);
    }
  }
  if (trailingSpace) {
    space(static_cast<double>(*trailingSpace));
  }
  if (!pattern.empty() && (ended || to < marks_.size())) {
    // The transmission has ended, or a new speed begins after this character.
    text += MorseCharacter(pattern);
  }
}

std::string MorseDecoder::Text(uint64_t now) const {
  std::optional<uint64_t> trailing;
  if (!keyDown_ && !marks_.empty() && now >= edge_) {
    trailing = now - edge_;
  }
  std::string text = read_;
  Read(fit_, readMarks_, marks_.size(), trailing, false, text);
  return text;
}

std::string MorseDecoder::Final() const {
  std::string text = read_;
  Read(fit_, readMarks_, marks_.size(), std::nullopt, true, text);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::optional<int> MorseDecoder::Wpm() const {
  if (marks_.empty()) {
    return std::nullopt;
  }
  // The dot of the last few marks, read as dots or as dashes of the recent timing.
  std::vector<double> dots;
  for (size_t i = std::max(segment_, marks_.size() - std::min(marks_.size(), SpeedMarks));
       i < marks_.size(); ++i) {
    const double mark = marks_[i];
    dots.push_back(mark >= fit_.DashFrom ? mark / fit_.Timing.DashDots : mark);
  }
  // 1.2 s a dot at one word a minute; the keyer keys a dot inside a text a tick short of its
  // units (the line changes in the tick after the unit's last).
  return static_cast<int>(std::lround(1.2 * LineTicksPerSecond / (Median(dots) + 1)));
}
