// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The keyer's only ways to the hardware: byte-wide I/O ports and the processor's interrupt flag.
// The program serves them with the emulated PC; tests replace them with recording fakes.
class PortIo {
 public:
  virtual uint8_t In(uint16_t port) = 0;
  virtual void Out(uint16_t port, uint8_t value) = 0;

  // CLI and STI. While interrupts are disabled no hardware interrupt (no tick) is delivered.
  // Pairs nest: interrupts are enabled again when every DisableInterrupts has had its
  // EnableInterrupts.
  virtual void DisableInterrupts() = 0;
  virtual void EnableInterrupts() = 0;

 protected:
  ~PortIo() = default;
};

// The side-tone. On the PC these are the speaker routines that program timer channel 2 and
// port 61h (platform/pc/speaker_tones.h).
class Speaker {
 public:
  virtual void ToneOn(uint16_t hz) = 0;
  virtual void ToneOff() = 0;

 protected:
  ~Speaker() = default;
};
