// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/timing_fit.h"

#include <algorithm>
#include <cmath>

namespace {

// Two groups of marks whose middle values differ by at least this factor are dots and dashes.
constexpr double TwoKindsOfMark = 1.5;
// Sorted spaces that grow by this factor from one to the next begin a new kind of space.
constexpr double NewKindOfSpace = 1.35;

double GeometricMean(const std::vector<double>& values) {
  double sum = 0;
  for (double value : values) sum += std::log(value);
  return std::exp(sum / static_cast<double>(values.size()));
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
double SpaceCost(const std::vector<double>& spaces, double dot, const MorseTiming& prior) {
  const std::array<double, 3> centres = {dot * prior.GapDots, dot * prior.CharDots,
                                         dot * prior.WordDots};
  double cost = 0;
  for (double space : spaces) {
    cost += Distance(space, centres[Nearest(space, centres)]);
  }
  return cost;
}

// Sorted marks split in two where the groups spread least about their means on a logarithmic
// scale: the number of marks in the shorter group. A lone odd mark joins the group nearer to
// it instead of taking a group for itself.
size_t SplitMarks(const std::vector<double>& sorted) {
  const size_t count = sorted.size();
  std::vector<double> sum(count + 1, 0), squares(count + 1, 0);
  for (size_t i = 0; i < count; ++i) {
    const double value = std::log(sorted[i]);
    sum[i + 1] = sum[i] + value;
    squares[i + 1] = squares[i] + value * value;
  }
  auto spread = [&](size_t from, size_t to) {
    const double total = sum[to] - sum[from];
    return squares[to] - squares[from] - total * total / static_cast<double>(to - from);
  };
  size_t best = 1;
  double least = spread(0, 1) + spread(1, count);
  for (size_t split = 2; split < count; ++split) {
    const double cost = spread(0, split) + spread(split, count);
    if (cost < least) {
      least = cost;
      best = split;
    }
  }
  return best;
}

// Spaces sorted and split into groups wherever one grows from the one before by NewKindOfSpace.
std::vector<std::vector<double>> GroupSpaces(std::vector<double> sorted) {
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::vector<double>> groups(1);
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i > 0 && sorted[i] >= NewKindOfSpace * sorted[i - 1]) {
      groups.emplace_back();
    }
    groups.back().push_back(sorted[i]);
  }
  return groups;
}

}  // namespace

double Distance(double a, double b) {
  return std::fabs(std::log(a / b));
}

double Median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

MarkKinds FitMarkKinds(const std::vector<double>& marks, const std::vector<double>& spaces,
                       const MorseTiming& prior) {
  MarkKinds kinds{prior.DotTicks, prior.DashDots, false};
  if (marks.size() >= 2) {
    std::vector<double> sorted = marks;
    std::sort(sorted.begin(), sorted.end());
    const auto split = static_cast<std::ptrdiff_t>(SplitMarks(sorted));
    const double dots = Median(std::vector<double>(sorted.begin(), sorted.begin() + split));
    const double dashes = Median(std::vector<double>(sorted.begin() + split, sorted.end()));
    if (dashes >= TwoKindsOfMark * dots) {
      return {dots, dashes / dots, true};
    }
  }
  if (!marks.empty()) {
    // One kind of mark: dots or dashes, whichever lets the spaces fit the prior better, or
    // with no spaces to go by, whichever is nearer the prior's speed.
    const double middle = Median(marks);
    const double asDashes = middle / prior.DashDots;
    const bool dashes =
        spaces.empty()
            ? Distance(middle, prior.DotTicks * prior.DashDots) < Distance(middle, prior.DotTicks)
            : SpaceCost(spaces, asDashes, prior) < SpaceCost(spaces, middle, prior);
    kinds.DotTicks = dashes ? asDashes : middle;
  }
  return kinds;
}

std::array<double, 3> FitSpaceKinds(const std::vector<double>& spaces, double dot,
                                    const MorseTiming& prior) {
  std::array<double, 3> centres = {dot * prior.GapDots, dot * prior.CharDots, dot * prior.WordDots};
  if (spaces.empty()) {
    return centres;
  }
  const std::vector<std::vector<double>> groups = GroupSpaces(spaces);
  if (groups.size() == 3) {
    for (size_t k = 0; k < 3; ++k) centres[k] = GeometricMean(groups[k]);
    return centres;
  }
  for (int round = 0; round < 4; ++round) {
    std::array<std::vector<double>, 3> members;
    for (double space : spaces) members[Nearest(space, centres)].push_back(space);
    for (size_t k = 0; k < 3; ++k) {
      if (!members[k].empty()) {
        centres[k] = GeometricMean(members[k]);
      }
    }
  }
  return centres;
}
