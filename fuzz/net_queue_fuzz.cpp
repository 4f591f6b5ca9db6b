// SPDX-License-Identifier: GPL-3.0-or-later
// Datagrams of the keying protocol, commands of the interrupt and paddle contacts, in any order,
// through the network front and the ticks: the engine stays within its list, the lines take only
// the keyer's three values, the queue keeps its bounds, and every reply leaves at most once.
//
// Input: steps of a kind byte, a length byte and that many bytes, then a byte of ticks to run.
// Kind 0 is a datagram, 1 a command (its first byte 2: PTT, else a text with the rest), 2 the
// paddle contacts (the first byte as DSR and DCD).
#include <chrono>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/checked_line.h"
#include "fuzz/fuzz_check.h"
#include "keyer/engine/keyer_state.h"
#include "keyer/engine/timebase.h"
#include "keyer/shell/command_interface.h"
#include "keyer/shell/net_items.h"
#include "keyer/shell/net_keyer.h"
#include "keyer/shell/net_request.h"
#include "platform/line/modem_line.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker_tones.h"
#include "protocol/keyer_protocol.h"

namespace {

// The command step passes this address in BX:CX and TextCall answers reads only there, so both
// must use the same constant.
constexpr FarPointer TextAt{0x3000, 0x0100};

// Reply ids count from 0. With Allocated at 2, replies 0 and 1 may each arrive once, while a break
// token may carry 0 to 2 and may repeat.
struct CheckedOutput final : MachineOutput {
  void Deliver(uint64_t token, std::chrono::nanoseconds) override {
    if ((token & NetBreakToken) != 0) {
      FUZZ_CHECK((token & ~NetBreakToken) <= Allocated);
      return;
    }
    FUZZ_CHECK(token < Allocated);
    FUZZ_CHECK(Delivered.insert(token).second);
  }
  uint64_t Allocated = 0;
  std::set<uint64_t> Delivered;
};

struct NoTimebase final : KeyerTimebase {
  void Activate() override {}
  void Deactivate() override {}
};

// Holds a length byte and up to 80 characters: a step of 200 bytes gives length 80 and its first
// 80 bytes, an empty one gives length 0.
class TextCall final : public InterruptCall {
 public:
  explicit TextCall(std::string_view text) {
    record_[0] = static_cast<uint8_t>(text.size() < 80 ? text.size() : 80);
    for (size_t i = 0; i < record_[0]; ++i) {
      record_[1 + i] = static_cast<uint8_t>(text[i]);
    }
  }
  uint8_t ReadFar(FarPointer address) const override {
    // The signed index makes an offset below the record negative (00FFh gives -1), so it reads as
    // 0 like any other address outside.
    const int index = address.Offset - TextAt.Offset;
    return address.Segment == TextAt.Segment && index >= 0 && index < 81 ? record_[index] : 0;
  }
  void WriteConsole(std::string_view) override {}
  void HandOn(const VectorTarget&, Registers&) override {}

 private:
  uint8_t record_[81] = {};
};

// ElementList[0] is the count and the codes start at 1. The index may stand one past the last
// code: with 3 elements, 4 still passes.
void CheckState(const KeyerState& state, const NetKeyer& keyer) {
  FUZZ_CHECK(state.ElementList[0] <= ElementListCapacity);
  FUZZ_CHECK(state.ElementIndex <= state.ElementList[0] + 1);
  for (uint16_t i = 1; i <= state.ElementList[0]; ++i) {
    const uint16_t code = state.ElementList[i];
    FUZZ_CHECK(code == Dash || code == Gap || code == Dot || code == CharPause);
  }
  FUZZ_CHECK(state.SpeedDivisor >= 1 && state.SpeedDivisor <= 200);
  FUZZ_CHECK(keyer.Unsent() <= NetQueueCapacity);
  FUZZ_CHECK(keyer.Record().EventCount <= NetEventCapacity);
  FUZZ_CHECK(keyer.Record().Mode <= NetKeyingState::Tune);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Machine machine(Machine::TimeSource::Virtual);
  static KeyerState state;
  state = KeyerState{};
  ApplyInstallSettings(state, InstallSettings{});
  CheckedLine line;
  CheckedOutput output;
  SpeakerTones tones(machine.Io());
  NoTimebase timebase;
  KeyerDevices devices{machine.Io(), tones, timebase};
  NetKeyer keyer(state, devices, machine);
  machine.ConnectLine(1, line);
  machine.ConnectOutput(output);
  machine.AddHandlerState(&state, sizeof state);
  machine.AddHandlerState(&keyer.Record(), sizeof keyer.Record());
  machine.SetInterruptVector(0x0C, [&] { keyer.Tick(); });
  PortIo& io = machine.Io();
  io.DisableInterrupts();
  ActivateTimebase(state, io);
  io.EnableInterrupts();

  int ticksLeft = 6000;
  size_t at = 0;
  while (at + 3 <= size && ticksLeft > 0) {
    const uint8_t kind = data[at] % 3;
    const size_t length = data[at + 1];
    at += 2;
    if (at + length + 1 > size) {
      break;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data + at), length);
    at += length;
    const int ticks = data[at++] * 4;

    io.DisableInterrupts();
    if (kind == 0) {
      const NetRequest request = ParseNetRequest(bytes);
      if (request.Kind == NetRequestKind::Text) {
        std::string items = NetTextItems(request.Text);
        if (request.Echo) {
          items += NetReplyItem(keyer.NewReplyId(), true);
          output.Allocated++;
        }
        keyer.Queue(items);
      } else {
        keyer.Apply(request);
      }
    } else if (kind == 1) {
      Registers regs;
      regs.SetAh(KeyerFunction);
      const bool ptt = !bytes.empty() && bytes[0] == 2;
      regs.SetAl(ptt ? CmdPttToggle : CmdPassText);
      regs.Bx = TextAt.Segment;
      regs.Cx = TextAt.Offset;
      TextCall call(ptt ? std::string_view() : bytes);
      CommandHandlerBesideNet(regs, call, state, devices, VectorTarget{}, keyer);
    } else {
      const uint8_t contacts = bytes.empty() ? 0 : static_cast<uint8_t>(bytes[0]);
      line.Contacts = static_cast<uint8_t>((LineInputsIdle & ~(LineDsr | LineDcd)) |
                                           (contacts & (LineDsr | LineDcd)));
    }
    CheckState(state, keyer);
    io.EnableInterrupts();

    machine.RunFor(std::chrono::nanoseconds(static_cast<int64_t>(ticks) * 1'000'000'000 / 1920));
    ticksLeft -= ticks;
    io.DisableInterrupts();
    CheckState(state, keyer);
    io.EnableInterrupts();
  }
  return 0;
}
