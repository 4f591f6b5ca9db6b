// SPDX-License-Identifier: GPL-3.0-or-later
// The 81-byte text record of the send-text command through the command handler, the message
// loader and the ticks, with any commands and paddle contacts between them: the engine stays
// within its state (its element list, its index into it, its texts) and touches only its own
// ports.
//
// Input: the 81-byte record, then steps of five bytes: a command (AL), its argument (BX, low
// byte first), the modem status the paddle lines read, and a number of ticks to run.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_check.h"
#include "keyer/engine/keyer_state.h"
#include "keyer/engine/keyer_tick.h"
#include "keyer/shell/command_interface.h"
#include "platform/pc_hardware.h"
#include "protocol/keyer_protocol.h"

namespace {

constexpr FarPointer RecordAt{0x3000, 0x0100};

// The record lent by the caller, the only memory the handler can read.
class RecordCall final : public InterruptCall {
 public:
  explicit RecordCall(const uint8_t* record) : record_(record) {}
  uint8_t ReadFar(FarPointer address) const override {
    if (address.Segment != RecordAt.Segment || address.Offset < RecordAt.Offset ||
        address.Offset - RecordAt.Offset >= static_cast<int>(sizeof(TextRecord))) {
      return 0;
    }
    return record_[address.Offset - RecordAt.Offset];
  }
  void WriteConsole(std::string_view) override {}
  void HandOn(const VectorTarget&, Registers&) override {}

 private:
  const uint8_t* record_;
};

// Ports answer with the paddle's modem status; writes must go to the keyer's own hardware.
class CheckedPorts final : public PortIo, public Speaker, public KeyerTimebase {
 public:
  explicit CheckedPorts(const KeyerState& state) : state_(state) {}
  uint8_t ModemStatus = 0xFF;

  uint8_t In(uint16_t port) override {
    CheckPort(port);
    return ModemStatus;
  }
  void Out(uint16_t port, uint8_t) override { CheckPort(port); }
  void DisableInterrupts() override { ++nesting_; }
  void EnableInterrupts() override {
    FUZZ_CHECK(nesting_ > 0);
    --nesting_;
  }
  void ToneOn(uint16_t) override {}
  void ToneOff() override {}
  void Activate() override {}
  void Deactivate() override {}
  bool Balanced() const { return nesting_ == 0; }

 private:
  void CheckPort(uint16_t port) {
    bool uart = false;
    for (uint16_t own : state_.UartPort) {
      uart = uart || port == own;
    }
    FUZZ_CHECK(uart || port == pc::PicCommandPort || port == pc::PicImrPort ||
               port == pit8254::PitChannel2Port || port == pit8254::PitControlPort ||
               port == pit8254::SystemControlPort);
  }

  const KeyerState& state_;
  int nesting_ = 0;
};

// After every tick: the index stays within the list, the list and the work text within their
// capacity.
void CheckIndices(const KeyerState& state) {
  FUZZ_CHECK(state.ElementList[0] <= ElementListCapacity);
  FUZZ_CHECK(state.ElementIndex <= state.ElementList[0] + 1);
  FUZZ_CHECK(state.WorkText.Length <= 80);
}

// After every step: the list holds only element codes.
void CheckState(const KeyerState& state) {
  CheckIndices(state);
  for (uint16_t i = 1; i <= state.ElementList[0]; ++i) {
    const uint16_t code = state.ElementList[i];
    FUZZ_CHECK(code == Dash || code == Gap || code == Dot || code == CharPause);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(TextRecord)) {
    return 0;
  }
  static KeyerState state;
  state = KeyerState{};
  ApplyInstallSettings(state, InstallSettings{});
  CheckedPorts ports(state);
  KeyerDevices devices{ports, ports, ports};
  RecordCall call(data);
  VectorTarget none;

  Registers text;
  text.SetAh(KeyerFunction);
  text.SetAl(CmdPassText);
  text.Bx = RecordAt.Segment;
  text.Cx = RecordAt.Offset;
  CommandHandler(text, call, state, devices, none);
  CheckState(state);

  int ticksLeft = 20000;
  for (size_t at = sizeof(TextRecord); at + 5 <= size && ticksLeft > 0; at += 5) {
    Registers regs;
    regs.SetAh(KeyerFunction);
    regs.SetAl(data[at]);
    regs.Bx = static_cast<uint16_t>(data[at + 1] | data[at + 2] << 8);
    if (data[at] == CmdPassText) {
      regs.Bx = RecordAt.Segment;
      regs.Cx = RecordAt.Offset;
    }
    CommandHandler(regs, call, state, devices, none);
    FUZZ_CHECK(ports.Balanced());
    CheckState(state);
    ports.ModemStatus = data[at + 3];
    for (int tick = 0; tick < data[at + 4] * 16 && ticksLeft > 0; ++tick, --ticksLeft) {
      KeyerTick(state, ports, ports);
      FUZZ_CHECK(ports.Balanced());
      CheckIndices(state);
    }
    CheckState(state);
  }
  return 0;
}
