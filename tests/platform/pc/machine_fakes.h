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
    uint8_t outputs;
    LineStamp at;
  };
  void SetOutputs(uint8_t outputs, LineStamp at) override { changes.push_back({outputs, at}); }
  uint8_t Inputs(LineStamp) override { return inputs; }
  std::vector<Change> changes;
  uint8_t inputs = LineInputsIdle;
};

// The keyer's port accesses passed to the machine, with the character time of each COM1 MCR
// write.
struct McrRecordingIo : PortIo {
  explicit McrRecordingIo(Machine& machine) : machine(machine) {}
  uint8_t In(uint16_t port) override { return machine.Io().In(port); }
  void Out(uint16_t port, uint8_t value) override {
    if (port == 0x3FC)
      mcrWrites.push_back({machine.CharacterTimes(1), value});
    machine.Io().Out(port, value);
  }
  void DisableInterrupts() override { machine.Io().DisableInterrupts(); }
  void EnableInterrupts() override { machine.Io().EnableInterrupts(); }
  Machine& machine;
  std::vector<std::pair<uint64_t, uint8_t>> mcrWrites;
};
