// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

#include "platform/port_io.h"

// The PC speaker routines: timer channel 2 (ports 42h and 43h) gives the frequency and the two
// low bits of port 61h gate the timer to the speaker.
class SpeakerTones final : public Speaker {
 public:
  explicit SpeakerTones(PortIo& io) : io_(io) {}

  // Frequencies of 18 Hz and less change nothing. The timer is set up only when the speaker is
  // silent; while it sounds, only the divisor is rewritten.
  void ToneOn(uint16_t hz) override;
  // Clears the two gate bits, keeping the other bits of port 61h.
  void ToneOff() override;

 private:
  PortIo& io_;
};
