// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "keyer/engine/keyer_state.h"
#include "platform/port_io.h"

// TickCount runs from 0 to this value and then starts again at 0.
constexpr int32_t TickCountLimit = 2147483637;  // 7FFFFFF5h

// One timebase interrupt: samples the paddles, runs the beacon timer, counts the PTT lead, plays
// the element list or the paddle element, writes the key and PTT lines and the side-tone, and
// ends with the end of interrupt. Never re-entered: its own interrupt is held back until then.
//
// Automatic sending:
//
//        send-text command or beacon timer            SendLead >= PttDelayTicks
//   idle ---------------------------------> lead ----------------------------------> sending
//    ^                                        |  (empty text: back to idle)             |
//    |                                        v                                         |
//    `-------- end of list (beacon: its pause runs), break-in or the stop command -------'
void KeyerTick(KeyerState& state, PortIo& io, Speaker& speaker);
