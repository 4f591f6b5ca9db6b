// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>

#include "platform/line/modem_line.h"
#include "platform/pc/timeline.h"
#include "platform/pc_hardware.h"

// An 8250/16450 UART as the keyer uses it: registers with their read side effects, a
// transmitter with a holding and a shift register that takes one character time per byte on
// the UART's own timeline, and the modem lines through a ModemLine. The receiver never
// receives: RBR reads 00h and DR stays clear.
class Uart8250 {
 public:
  explicit Uart8250(Timeline& timeline) : timeline_(&timeline) { Reset(); }

  void Reset();
  uint8_t Read(uint8_t offset);
  void Write(uint8_t offset, uint8_t value);

  // The next transmitter event (a character leaves the shift register), if one is due.
  std::optional<int64_t> NextEvent() const {
    return shiftBusy_ ? std::optional<int64_t>(characterEndNs_) : std::nullopt;
  }
  // Runs the transmitter event due at timeline.Now.
  void RunEvent();
  // Moves the character under way (and so every later one) `ns` later: the machine's timeline
  // goes on by a stall instead of running what it missed back to back.
  void Delay(int64_t ns);

  // The IRQ output: an interrupt is pending and OUT2 is on.
  bool InterruptLine() const { return interruptLine_; }

  void ConnectLine(ModemLine* line);
  uint64_t CharacterTimes() const { return characters_; }
  // The current length of one character in nanoseconds (rounded).
  int64_t CharacterNs() const;

 private:
  uint32_t Divisor() const;
  uint32_t CharacterUnits() const;
  int64_t UnitTime(uint64_t units) const;
  void StartCharacter(int64_t start);
  void TransmitByte();
  // Looks at the inputs: the line's, or in loopback the outputs fed back.
  void SampleInputs();
  void ApplyOutputs();
  void UpdateInterrupt();
  LineStamp Stamp() const { return {characters_, timeline_->Since(timeline_->Now)}; }

  Timeline* timeline_;  // a pointer, so that the machine can copy the device when it plans
  ModemLine* line_ = nullptr;

  uint8_t dll_, dlm_, ier_, iir_, lcr_, mcr_, lsr_, msr_, scr_;
  uint32_t characterUnits_;  // one character's length as LCR and the divisor give it
  uint8_t lineOutputs_;      // DTR/RTS as last given to the line
  bool interruptLine_ = false;

  // Latch that no register shows: the transmitter-empty condition is pending until IIR is
  // read while showing it or THR is written.
  bool thrEmptyPending_;

  // Transmitter: holding register state and the shift register's current character, timed
  // in units of 1/230400 s from an anchor so that back-to-back characters never drift.
  bool holdingFull_;
  bool shiftBusy_;
  int64_t anchorNs_;
  uint64_t characterEndUnits_;
  int64_t characterEndNs_;  // the time of characterEndUnits_, kept for the clock's many looks
  uint64_t characters_ = 0;
};
