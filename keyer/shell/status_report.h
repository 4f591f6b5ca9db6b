// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The seven lines that tell the operator the settings the keyer starts with.

#include <cstdint>
#include <string>

#include "keyer/engine/keyer_state.h"

// A delay held in ticks, back in milliseconds (1.92 ticks a millisecond), rounded to the nearest.
int TicksToMilliseconds(int16_t ticks);

// The report of this copy's KeyerState, every line ending in CR LF.
std::string StatusReport(const KeyerState& state);
