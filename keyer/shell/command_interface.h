// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keyer's command handler on INT SoftIntNo: AH = 30h carries a command in AL and its
// argument in BX (BX:CX for the text of command 5); any other AH belongs to whoever owned the
// vector before the keyer.

#include <cstdint>

#include "keyer/engine/keyer_state.h"
#include "platform/dos/registers.h"
#include "platform/dos/soft_int.h"
#include "platform/port_io.h"

// The serial-port timebase of this keyer, armed by command 15 and disarmed by command 16.
class KeyerTimebase {
 public:
  virtual void Activate() = 0;
  virtual void Deactivate() = 0;

 protected:
  ~KeyerTimebase() = default;
};

// What the handler reaches besides KeyerState. Io's DisableInterrupts/EnableInterrupts hold off
// the tick while a command changes the state.
struct KeyerDevices {
  PortIo& Io;
  Speaker& Tone;
  KeyerTimebase& Timebase;
};

// The stop branch of command 2: ends all keying (text, beacon, paddle), returns the paddle logic
// to idle, silences the side-tone and writes `lines` (McrOff: key up, PTT off).
// LoadPending, DotFirst, HangCount and InputText stay as they are.
void StopAllKeying(KeyerState& state, KeyerDevices& devices, uint8_t lines = McrOff);

// How command 5 starts a text that is not empty, once it is in InputText: it ends what is being
// sent, clears the beacon and the counters, sets LoadPending and writes PTT on, so that the tick
// counts the PTT lead and then loads the text.
void StartTextLead(KeyerState& state, KeyerDevices& devices);

// Whether the modem control register shows PTT (RTS) on.
bool PttLineOn(const KeyerState& state, PortIo& io);

// Commands 6 and 10: milliseconds to ticks at 1.92 ticks a millisecond, rounded to the nearest.
int16_t MillisecondsToTicks(uint16_t milliseconds);

// One execution of INT SoftIntNo. A keyer call returns with AH cleared and every other register
// as the caller left it; any other call is handed on to oldSoftIntVector, or returns unchanged
// when that is null.
void CommandHandler(Registers& regs, InterruptCall& call, KeyerState& state, KeyerDevices& devices,
                    const VectorTarget& oldSoftIntVector);
