// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The COM port a resident keyer drives, kept beside its vector so that a second start can tell
// the operator that the port cannot be changed. The command interface has no way to ask for it.

#include <cstdint>

// Records the port of the keyer on softIntNo; false when it cannot be written.
bool RecordKeyerPort(uint8_t softIntNo, uint8_t activePort);
// The record is this keyer's own: an end that does not take it away in order removes it (until
// it is recorded again or forgotten).
void OwnKeyerPortRecord(uint8_t softIntNo);
// The port recorded for softIntNo, or 0 when none is known.
int RecordedKeyerPort(uint8_t softIntNo);
void ForgetKeyerPort(uint8_t softIntNo);
