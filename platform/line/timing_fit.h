// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "platform/line/morse_decoder.h"

// The statistics the decoder fits its timing with. Lengths are in ticks and compared on a
// logarithmic scale, so a mark twice as long as another is as far from it at any speed.

// How far apart two lengths are: the size of the logarithm of their ratio.
double Distance(double a, double b);
// The middle value: a mark whose start the unit's phase cut short moves it no more than any other.
double Median(std::vector<double> values);

// The dot of a run of marks, and the dash in dots when both kinds were seen.
struct MarkKinds {
  double DotTicks = 0;
  double DashDots = 0;
  bool TwoKinds = false;
};
// Marks in two groups that differ enough are dots and dashes; marks of one kind are dots or
// dashes, whichever the spaces (or, with none, the prior's speed) fit better. No marks: the prior.
MarkKinds FitMarkKinds(const std::vector<double>& marks, const std::vector<double>& spaces,
                       const MorseTiming& prior);
// The three kinds of space at a dot (between elements, characters and words): the groups of the
// spaces when they fall into exactly three, else the prior's kinds moved to the spaces nearest
// each.
std::array<double, 3> FitSpaceKinds(const std::vector<double>& spaces, double dot,
                                    const MorseTiming& prior);
