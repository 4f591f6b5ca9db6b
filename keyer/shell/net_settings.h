// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How the keying protocol's settings map to the keyer's own.

#include <cstdint>

constexpr int NetMinWpm = 4;
constexpr int NetMaxWpm = 60;

// The SpeedDivisor whose dot (5 units) is nearest to 1200/wpm ms at 1920 ticks a second:
// round(460.8 / wpm). Every speed of 4..60 wpm is within the keyer's 1..200.
int16_t WpmToSpeedDivisor(int wpm);

// The speed in wpm (4..60) nearest to what a SpeedDivisor keys.
int SpeedDivisorToWpm(int16_t divisor);

// Weight -50..50 moves a fifth of a dot (one unit) from the element gap to the dash for every
// 20, rounded to the nearest: +10 gives a dash one unit longer and an element gap one unit
// shorter. The dot has no setting of its own and stays 5 units.
int WeightUnits(int weight);

// Tune: seconds to ticks at 1920 ticks a second.
constexpr uint32_t TuneTicksPerSecond = 1920;
