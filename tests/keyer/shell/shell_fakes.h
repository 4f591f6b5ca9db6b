// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Recording stand-ins for what the command handler reaches: the I/O ports (with the interrupt
// flag), the speaker, the timebase and the caller's side of one interrupt call.

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "keyer/shell/command_interface.h"
#include "platform/dos/soft_int.h"
#include "platform/port_io.h"

// Ports hold what was last written to them; the MSR reads as open paddle contacts until a test
// sets it. Every access is logged with the interrupt-disable depth at that moment.
class FakePorts final : public PortIo {
 public:
  struct Access {
    bool Write;
    uint16_t Port;
    uint8_t Value;
    int Depth;
  };

  FakePorts() {
    Value[0x3FC] = 0x08;  // MCR: OUT2, PTT off, key up
    Value[0x3FE] = 0xB0;  // MSR: CTS, DSR, DCD asserted: no contact closed
  }

  uint8_t In(uint16_t port) override {
    auto found = Value.find(port);
    uint8_t value = found == Value.end() ? 0xFF : found->second;
    Log.push_back({false, port, value, Depth});
    return value;
  }
  void Out(uint16_t port, uint8_t value) override {
    Value[port] = value;
    Log.push_back({true, port, value, Depth});
  }
  void DisableInterrupts() override { ++Depth; }
  void EnableInterrupts() override { --Depth; }

  uint8_t Mcr() const { return Value.at(0x3FC); }
  std::vector<Access> WritesTo(uint16_t port) const {
    std::vector<Access> writes;
    for (const Access& access : Log) {
      if (access.Write && access.Port == port) {
        writes.push_back(access);
      }
    }
    return writes;
  }

  std::map<uint16_t, uint8_t> Value;
  std::vector<Access> Log;
  int Depth = 0;
};

class FakeSpeaker final : public Speaker {
 public:
  void ToneOn(uint16_t hz) override { Calls.push_back("on " + std::to_string(hz)); }
  void ToneOff() override { Calls.push_back("off"); }
  std::vector<std::string> Calls;
};

class FakeTimebase final : public KeyerTimebase {
 public:
  void Activate() override { Calls.push_back("activate"); }
  void Deactivate() override { Calls.push_back("deactivate"); }
  std::vector<std::string> Calls;
};

// The caller's side of one call: lent bytes at a far address, console text, handing on.
class FakeCall final : public InterruptCall {
 public:
  explicit FakeCall(const FakePorts* ports = nullptr) : ports_(ports) {}

  void Lend(FarPointer at, std::vector<uint8_t> bytes) {
    lentAt_ = at;
    lent_ = std::move(bytes);
  }
  uint8_t ReadFar(FarPointer address) const override {
    if (ports_) {
      ReadDepths.push_back(ports_->Depth);
    }
    int index = address.Offset - lentAt_.Offset;
    if (address.Segment != lentAt_.Segment || index < 0 ||
        index >= static_cast<int>(lent_.size())) {
      return 0;
    }
    return lent_[static_cast<size_t>(index)];
  }
  void WriteConsole(std::string_view text) override { Console += text; }
  void HandOn(const VectorTarget&, Registers& regs) override {
    ++HandedOn;
    regs.Ax = 0xBEEF;  // what a previous handler might return
  }

  std::string Console;
  int HandedOn = 0;
  mutable std::vector<int> ReadDepths;

 private:
  const FakePorts* ports_;
  FarPointer lentAt_;
  std::vector<uint8_t> lent_;
};
