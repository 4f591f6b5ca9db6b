// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "keyer/engine/keyer_state.h"
#include "platform/port_io.h"

// Paddle keying, steps 3 to 6 of the tick. The element branches of the tick play what these
// steps start, so paddle elements have exactly the lengths of sent ones.
//
//   idle --contact--> lead --PaddleLead >= PttDelayTicks--> element --end--> gap
//    ^ |                                                    ^  ^              |
//    | '-- contact during a message past its first          |  |              | gap over
//    |     element, or during a beacon: break-in, no lead --'  |              v
//    |                                                         '-- contact -- between elements
//    |                                                                               |
//    '--------------------- HangCount > VoxDelayTicks: PTT off ----------------------'
//
// idle: ManualTx false, nothing latched. lead: ManualTx false, a latch set. element: DotRun or
// DashRun. gap: GapRun. between elements: ManualTx true, nothing latched or running.

// Step 3: latches the contacts read from ModemStatus (a contact is closed when its bit is 0). In
// single-lever mode the dot is not latched while the dash latch is set.
void SamplePaddles(KeyerState& state);

// Step 4: a latched contact stops a message past its first element, or a beacon, and keys at
// once without a PTT lead.
void BreakIn(KeyerState& state, PortIo& io, Speaker& speaker);

// Step 5: counts idle ticks while PTT is held for paddle keying.
void CountHang(KeyerState& state);

// Step 6: runs the paddle PTT lead, starts the next latched element, and drops PTT when the hang
// time is over.
void RunPaddleLead(KeyerState& state, PortIo& io);
