// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes from a logger through the keyer box, with paddle contacts between them, into the
// fronts' queue and the ticks: the box answers only what the stream asks and never more than a
// command's answer, the lines take only the keyer's three values, the engine stays within its
// list, the box's buffer within its slots, and every call returns (nothing waits).
//
// Input: steps of a length byte, that many host bytes, a byte of ticks to run (times 8) and a
// byte of paddle contacts (DSR and DCD as in MSR).
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/checked_line.h"
#include "fuzz/fuzz_check.h"
#include "keyer/engine/keyer_state.h"
#include "keyer/engine/timebase.h"
#include "keyer/shell/box_keyer.h"
#include "keyer/shell/box_protocol.h"
#include "keyer/shell/command_interface.h"
#include "keyer/shell/net_keyer.h"
#include "platform/line/extra_contacts_line.h"
#include "platform/line/modem_line.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker_tones.h"

namespace {

// What the ticks emit: for the box echoes of characters, status bytes, speeds, paddle edges,
// and the front's break bound.
struct CheckedOutput final : MachineOutput {
  void Deliver(uint64_t token, std::chrono::nanoseconds) override {
    if ((token & NetBreakToken) != 0) {
      return;  // a take-over ends the queue's transmission; the box has no replies waiting
    }
    if ((token & BoxToken) != 0) {
      const BoxTokenKind kind = BoxTokenKindOf(token);
      FUZZ_CHECK(kind >= BoxTokenStatus && kind <= BoxTokenKeyUp);
      if (kind == BoxTokenStatus) {
        FUZZ_CHECK(BoxTokenValue(token) < 0x20);
      }
      return;
    }
    FUZZ_CHECK(token < (uint64_t{1} << 32) && (token & BoxEchoReply) != 0);
    const uint64_t character = token & ~uint64_t{BoxEchoReply};
    FUZZ_CHECK(character >= 0x20 && character < 0x80);
  }
};

struct NoTimebase final : KeyerTimebase {
  void Activate() override {}
  void Deactivate() override {}
};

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
  const auto keyer = std::make_unique<NetKeyer>(state, devices, machine);
  ExtraContactsLine paddle(line);  // the host's software paddle beside the contacts
  BoxKeyer box(state, devices, machine, keyer->Sequencer(), &paddle);
  BoxHost host(box);
  machine.ConnectLine(1, paddle);
  machine.ConnectOutput(output);
  machine.AddHandlerState(&state, sizeof state);
  machine.AddHandlerState(&keyer->Record(), sizeof keyer->Record());
  machine.AddHandlerState(&box.Record(), sizeof box.Record());
  machine.SetInterruptVector(0x0C, [&] { box.Tick(); });
  PortIo& io = machine.Io();
  io.DisableInterrupts();
  ActivateTimebase(state, io);
  io.EnableInterrupts();

  int ticksLeft = 20000;
  size_t at = 0;
  while (at < size && ticksLeft > 0) {
    const size_t length = data[at++];
    const size_t take = length < size - at ? length : size - at;
    const std::string_view bytes(reinterpret_cast<const char*>(data + at), take);
    at += take;
    const int ticks = at < size ? data[at++] * 8 : 0;
    const uint8_t contacts = at < size ? data[at++] : LineInputsIdle;
    line.Contacts = static_cast<uint8_t>((LineInputsIdle & ~(LineDsr | LineDcd)) |
                                         (contacts & (LineDsr | LineDcd)));

    std::string answer;
    io.DisableInterrupts();
    for (const char byte : bytes) {
      const size_t before = answer.size();
      host.Feed(static_cast<uint8_t>(byte), answer);
      FUZZ_CHECK(answer.size() - before <= 256);  // the longest answer: an EEPROM dump
    }
    FUZZ_CHECK(box.Used() >= 0 && box.Used() <= BoxBufferSlots);
    io.EnableInterrupts();

    machine.RunFor(std::chrono::nanoseconds(static_cast<int64_t>(ticks) * 1'000'000'000 / 1920));
    ticksLeft -= ticks;
    io.DisableInterrupts();
    FUZZ_CHECK(state.ElementList[0] <= ElementListCapacity);
    FUZZ_CHECK(state.ElementIndex <= state.ElementList[0] + 1);
    FUZZ_CHECK(state.SpeedDivisor >= 1 && state.SpeedDivisor <= 200);
    FUZZ_CHECK(box.Used() >= 0 && box.Used() <= BoxBufferSlots);
    FUZZ_CHECK(keyer->Record().Mode <= NetKeyingState::Tune);
    io.EnableInterrupts();
  }
  return 0;
}
