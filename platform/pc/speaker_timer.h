// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "platform/pc/timeline.h"
#include "platform/pc_hardware.h"
#include "platform/sound/side_tone.h"

// Timer channel 2 of the PC's 8253/8254 and the speaker bits of port 61h. The speaker sounds
// at PitClockHz / divisor when both bits of port 61h are set; every change of that goes to the
// side-tone. Channels 0 and 1 and the counting itself are not modelled: only the divisor and the
// gates matter to the sound. Port 61h's status bits (4 to 7) read 0.
class SpeakerTimer {
 public:
  explicit SpeakerTimer(Timeline& timeline) : timeline_(&timeline) { Reset(); }
  void Reset();
  uint8_t Read(uint16_t port);
  void Write(uint16_t port, uint8_t value);
  void ConnectSideTone(SideTone* tone);

  bool Sounding() const {
    return (port61_ & pit8254::Port61SpeakerGates) == pit8254::Port61SpeakerGates;
  }
  double Hz() const {
    return static_cast<double>(pit8254::PitClockHz) / (divisor_ ? divisor_ : 0x10000);
  }

 private:
  void Update();

  Timeline* timeline_;  // a pointer, so that the machine can copy the device when it plans
  SideTone* tone_ = nullptr;
  uint8_t port61_;
  uint8_t accessMode_;  // the control word's access field (PitAccessLow ... PitAccessLowHigh)
  bool lowByteNext_;
  uint8_t pendingLow_;
  uint16_t divisor_;
  bool reportedSounding_;
  uint16_t reportedDivisor_;
};
