// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/morse_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "morse/morse_table.h"

namespace {

// Marks at least this many times the shortest one mean there are dots and dashes among them.
constexpr double TwoKindsOfMark = 1.5;
// Sorted spaces that grow by this factor from one to the next begin a new kind of space.
constexpr double NewKindOfSpace = 1.35;

double Distance(double a, double b) {
  return std::fabs(std::log(a / b));
}

double GeometricMean(const std::vector<double>& values) {
  double sum = 0;
  for (double value : values) sum += std::log(value);
  return std::exp(sum / static_cast<double>(values.size()));
}

// The middle value: a mark whose start the unit's phase cut short moves it no more than any other.
double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// The index of the centre nearest to value, on a logarithmic scale.
size_t Nearest(double value, const std::array<double, 3>& centres) {
  size_t best = 0;
  for (size_t k = 1; k < centres.size(); ++k) {
    if (Distance(value, centres[k]) < Distance(value, centres[best])) {
      best = k;
    }
  }
  return best;
}

// How badly spaces fit the prior's three kinds of space at a given dot.
double SpaceCost(const std::vector<uint32_t>& spaces, double dot, const MorseTiming& prior) {
  const std::array<double, 3> centres = {dot * prior.GapDots, dot * prior.CharDots,
                                         dot * prior.WordDots};
  double cost = 0;
  for (uint32_t space : spaces) {
    cost += Distance(space, centres[Nearest(space, centres)]);
  }
  return cost;
}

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

void MorseDecoder::KeyDown(uint64_t tick) {
  if (keyDown_ || Full()) {
    return;
  }
  if (!marks_.empty()) {
    spaces_.push_back(static_cast<uint32_t>(std::min<uint64_t>(tick - edge_, UINT32_MAX)));
  }
  keyDown_ = true;
  edge_ = tick;
}

void MorseDecoder::KeyUp(uint64_t tick) {
  if (!keyDown_) {
    return;
  }
  // A mark lasts at least a tick, so lengths stay positive for the logarithms.
  marks_.push_back(static_cast<uint32_t>(std::clamp<uint64_t>(tick - edge_, 1, UINT32_MAX)));
  keyDown_ = false;
  edge_ = tick;
}

MorseDecoder::Fit MorseDecoder::FitTiming() const {
  Fit fit;
  double dot = prior_.DotTicks;
  double dashDots = prior_.DashDots;
  if (!marks_.empty()) {
    const auto [shortest, longest] = std::minmax_element(marks_.begin(), marks_.end());
    if (*longest >= TwoKindsOfMark * *shortest) {
      // Dots and dashes: split the marks midway (on a logarithmic scale) between the two
      // groups' middle values.
      double split = std::sqrt(double(*shortest) * double(*longest));
      for (int round = 0; round < 4; ++round) {
        std::vector<double> dots, dashes;
        for (uint32_t mark : marks_) (mark < split ? dots : dashes).push_back(mark);
        dot = Median(dots);
        dashDots = Median(dashes) / dot;
        split = dot * std::sqrt(dashDots);
      }
    } else {
      // One kind of mark: dots or dashes, whichever lets the spaces fit the prior better, or
      // with no spaces to go by, whichever is nearer the prior's speed.
      const double middle = Median(std::vector<double>(marks_.begin(), marks_.end()));
      const double asDashes = middle / prior_.DashDots;
      const bool dashes = spaces_.empty() ? Distance(middle, prior_.DotTicks * prior_.DashDots) <
                                                Distance(middle, prior_.DotTicks)
                                          : SpaceCost(spaces_, asDashes, prior_) <
                                                SpaceCost(spaces_, middle, prior_);
      dot = dashes ? asDashes : middle;
    }
  }

  // Spaces: three kinds when they fall into exactly three groups, else each space goes to the
  // nearest of the prior's kinds at this dot, and the kinds move to what they hold.
  std::array<double, 3> centres = {dot * prior_.GapDots, dot * prior_.CharDots,
                                   dot * prior_.WordDots};
  if (!spaces_.empty()) {
    std::vector<uint32_t> sorted = spaces_;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::vector<double>> groups(1);
    for (size_t i = 0; i < sorted.size(); ++i) {
      if (i > 0 && sorted[i] >= NewKindOfSpace * sorted[i - 1]) {
        groups.emplace_back();
      }
      groups.back().push_back(sorted[i]);
    }
    if (groups.size() == 3) {
      for (size_t k = 0; k < 3; ++k) centres[k] = GeometricMean(groups[k]);
    } else {
      for (int round = 0; round < 4; ++round) {
        std::array<std::vector<double>, 3> members;
        for (uint32_t space : spaces_) members[Nearest(space, centres)].push_back(space);
        for (size_t k = 0; k < 3; ++k) {
          if (!members[k].empty()) {
            centres[k] = GeometricMean(members[k]);
          }
        }
      }
    }
  }

  fit.Timing = {dot, dashDots, centres[0] / dot, centres[1] / dot, centres[2] / dot};
  fit.DashFrom = dot * std::sqrt(dashDots);
  fit.CharFrom = std::sqrt(centres[0] * centres[1]);
  fit.WordFrom = std::sqrt(centres[1] * centres[2]);
  // The keyer keys a dot inside a text a tick short of its units (the line changes in the tick
  // after the unit's last), so the dot is a tick longer than its marks.
  fit.DotForSpeed = dot + 1;
  return fit;
}

std::string MorseDecoder::Read(const Fit& fit, std::optional<uint64_t> trailingSpace,
                               bool ended) const {
  std::string text;
  std::string pattern;
  auto space = [&](double length) {
    if (length >= fit.CharFrom && !pattern.empty()) {
      text += MorseCharacter(pattern);
      pattern.clear();
    }
    if (length >= fit.WordFrom && !text.empty() && text.back() != ' ') {
      text += ' ';
    }
  };
  for (size_t i = 0; i < marks_.size(); ++i) {
    pattern += marks_[i] >= fit.DashFrom ? '-' : '.';
    if (i < spaces_.size()) {
      space(spaces_[i]);
    }
  }
  if (ended) {
    if (!pattern.empty()) {
      text += MorseCharacter(pattern);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
  } else if (trailingSpace) {
    space(static_cast<double>(*trailingSpace));
  }
  return text;
}

std::string MorseDecoder::Text(uint64_t now) const {
  std::optional<uint64_t> trailing;
  if (!keyDown_ && !marks_.empty() && now >= edge_) {
    trailing = now - edge_;
  }
  return Read(FitTiming(), trailing, false);
}

std::string MorseDecoder::Final() const {
  return Read(FitTiming(), std::nullopt, true);
}

MorseTiming MorseDecoder::Timing() const {
  return FitTiming().Timing;
}

std::optional<int> MorseDecoder::Wpm() const {
  if (marks_.empty()) {
    return std::nullopt;
  }
  // 1.2 s a dot at one word a minute.
  return static_cast<int>(std::lround(1.2 * LineTicksPerSecond / FitTiming().DotForSpeed));
}
