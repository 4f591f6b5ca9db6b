// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "keyer/engine/keyer_state.h"
#include "platform/port_io.h"

// Programs the keyer's UART for 19200 baud, 8N1, with only the transmitter-empty interrupt,
// unmasks its IRQ at the 8259, sets the lines to PTT off and key up and writes the first byte,
// whose transmitter-empty interrupt starts the ticks. The record is not touched.
void ActivateTimebase(const KeyerState& state, PortIo& io);

// Stops the ticks with interrupts disabled: masks the IRQ, sets PTT off and key up, switches the
// UART's interrupts off and silences the side-tone.
void DeactivateTimebase(const KeyerState& state, PortIo& io, Speaker& speaker);

// Tick step 1: acknowledges the UART's interrupt conditions, keeps the modem status for the
// paddle and writes the next byte, whose transmitter-empty interrupt is the next tick.
void ServiceUart(KeyerState& state, PortIo& io);

// Tick step 12: end of interrupt at the 8259.
void EndInterrupt(PortIo& io);

// Sets the key and PTT lines: one of McrOff, McrPtt and McrKey to the modem control register.
void WriteLines(const KeyerState& state, PortIo& io, uint8_t lines);
