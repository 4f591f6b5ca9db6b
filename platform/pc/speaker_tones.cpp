// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/speaker_tones.h"

#include "platform/pc_hardware.h"

using namespace pit8254;

namespace {

// Turns tone requests into port accesses, taking the speaker's state from port 61h each time
// instead of storing it.
constexpr uint16_t LowestToneHz = 18;

}  // namespace

void SpeakerTones::ToneOn(uint16_t hz) {
  if (hz <= LowestToneHz) {
    return;
  }
  // The cut-off keeps this within 16 bits: 18 Hz would need about 66,288.
  const uint16_t divisor = static_cast<uint16_t>(PitClockHz / hz);
  const uint8_t control = io_.In(SystemControlPort);
  if ((control & Port61SpeakerGates) == 0) {
    io_.Out(SystemControlPort, static_cast<uint8_t>(control | Port61SpeakerGates));
    io_.Out(PitControlPort, Channel2SquareWave);
  }
  // The low byte goes first: 1000 Hz gives 1193, sent as A9h, then 04h.
  io_.Out(PitChannel2Port, static_cast<uint8_t>(divisor & 0xFF));
  io_.Out(PitChannel2Port, static_cast<uint8_t>(divisor >> 8));
}

void SpeakerTones::ToneOff() {
  const uint8_t control = io_.In(SystemControlPort);
  io_.Out(SystemControlPort, static_cast<uint8_t>(control & ~Port61SpeakerGates));
}
