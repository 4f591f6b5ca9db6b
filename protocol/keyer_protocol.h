// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the keyer and the settings utility share of the command interface: the function number,
// the command codes, the text record of the send-text command and the bytes that mark the
// keyer's command handler as loaded.

#include <cstdint>

#include "platform/dos/soft_int.h"

// AH of every call meant for the keyer; calls with another AH pass on to the previous handler.
constexpr uint8_t KeyerFunction = 0x30;

// AL of a keyer call. Codes 0 and 18..255 are ignored by the keyer.
enum KeyerCommand : uint8_t {
  CmdPresetSpeed = 1,  // BX = approximate characters per minute, 11..259
  CmdPttToggle,        // PTT on, or stop all keying and PTT off
  CmdQrq,              // one step faster
  CmdQrs,              // one step slower
  CmdPassText,         // BX:CX = segment:offset of a TextRecord
  CmdPttDelay,         // BX = milliseconds, 0..17066
  CmdDashRatio,        // BX = dash length in dots times ten, 0..511
  CmdPauseRatio,       // BX = element gap in dots times ten, 0..511
  CmdCharPauseRatio,   // BX = character pause in dots times ten, 0..511
  CmdVoxDelay,         // BX = milliseconds, 0..17066
  CmdSqueeze,          // BX: 0 = off, other = on
  CmdMonitor,          // BX: 0 = off, other = on
  CmdPaddle,           // BX: 0 = off, other = on
  CmdTsrCheck,         // the keyer writes a sign of life on the caller's console
  CmdActivate,         // arm the serial-port timebase
  CmdDeactivate,       // disarm the serial-port timebase
  CmdTone,             // BX = side-tone frequency in Hz
};

// The text handed over by CmdPassText: a length (0..80) and 80 character bytes. The keyer always
// copies all 81 bytes, whatever the length says.
struct TextRecord {
  uint8_t Length;
  uint8_t Chars[80];
};
static_assert(sizeof(TextRecord) == 81, "the text record is exactly 81 bytes");

// The first ten bytes of the keyer's command handler (push ax, bx, cx, dx, si, di, ds, es, bp and
// the first byte of mov bp,sp). A vector whose target begins with them counts as the keyer.
constexpr HandlerEntry HandlerSignature = {0x50, 0x53, 0x51, 0x52, 0x56,
                                           0x57, 0x1E, 0x06, 0x55, 0x89};

// True when the ten bytes at the target of vector softIntNo equal HandlerSignature.
bool KeyerLoaded(uint8_t softIntNo);

// What the presence test finds on vector softIntNo: no handler or one that is not the keyer, the
// keyer, or a handler that is there but does not show its entry bytes in time (busy or hung),
// which may be a keyer and must not be taken for its absence.
enum class KeyerPresence { Absent, Loaded, Silent };
KeyerPresence FindKeyer(uint8_t softIntNo);
