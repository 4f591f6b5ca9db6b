// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Recording stand-ins for what the emulated PC is wired to, shared by the machine, UART and line
// tests.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/line/modem_line.h"
#include "platform/pc/machine.h"

// A modem line that keeps every output change with its stamp and answers with settable inputs.
struct RecordingLine : ModemLine {
  struct Change {
    uint8_t Outputs;
    LineStamp At;
  };
  void Post(const LineEdge& edge) override { Changes.push_back({edge.Outputs, edge.At}); }
  uint8_t Inputs(LineStamp) override { return Held; }
  std::vector<Change> Changes;
  uint8_t Held = LineInputsIdle;  // the inputs it answers with
};

// The keyer's port accesses passed to the machine, with the character time of each COM1 MCR
// write.
struct McrRecordingIo : PortIo {
  explicit McrRecordingIo(Machine& machine) : Pc(machine) {}
  uint8_t In(uint16_t port) override { return Pc.Io().In(port); }
  void Out(uint16_t port, uint8_t value) override {
    if (port == 0x3FC)
      McrWrites.push_back({Pc.CharacterTimes(1), value});
    Pc.Io().Out(port, value);
  }
  void DisableInterrupts() override { Pc.Io().DisableInterrupts(); }
  void EnableInterrupts() override { Pc.Io().EnableInterrupts(); }
  Machine& Pc;
  std::vector<std::pair<uint64_t, uint8_t>> McrWrites;
};
