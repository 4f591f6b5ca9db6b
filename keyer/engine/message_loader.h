// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "keyer/engine/keyer_state.h"
#include "platform/port_io.h"

constexpr int32_t BeaconTicksPerSecond = 1924;
constexpr uint8_t BeaconMark = '@';  // ends the text and begins the beacon pause

// Builds the message handed over in InputText: trims it, splits off a beacon pause after the
// first "@" (RepeatTicks, RepeatOn) and encodes the rest into ElementList. An empty text sends
// nothing and returns the tick to idle.
void LoadMessage(KeyerState& state);

// Reads the characters after the "@" as a signed 32-bit number: leading spaces, an optional sign,
// then decimal digits or "$" and hexadecimal digits, running to the end. Anything else reads as 0.
int32_t ReadBeaconNumber(const uint8_t* chars, int length);

// Tick step 7: counts the beacon pause while no list is playing and starts the next pass's PTT
// lead when it is over.
void RunBeaconTimer(KeyerState& state, PortIo& io);
