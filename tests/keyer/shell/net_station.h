// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The keyer with its network front on the virtual clock: the engine's tick wrapped by the front
// as torba installs it, the lines recorded with their ticks, and the tokens the ticks emit with
// their times.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "keyer/engine/keyer_state.h"
#include "keyer/engine/timebase.h"
#include "keyer/shell/command_interface.h"
#include "keyer/shell/net_keyer.h"
#include "platform/line/extra_contacts_line.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker_tones.h"
#include "shell_fakes.h"
#include "tests/platform/pc/machine_fakes.h"

struct RecordingOutput : MachineOutput {
  void Deliver(uint64_t token, std::chrono::nanoseconds time) override {
    Tokens.push_back({token, time.count()});
  }
  std::vector<std::pair<uint64_t, int64_t>> Tokens;
};

// One line state from a tick on, for traces a failure can print.
struct Edge {
  uint8_t Outputs;
  uint64_t Tick;
  bool operator==(const Edge&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Edge& edge) {
  return out << "{" << int{edge.Outputs} << " @" << edge.Tick << "}";
}

class NetStation {
 public:
  explicit NetStation(Machine::Stepping stepping = Machine::Stepping::RunAhead)
      : machine(Machine::TimeSource::Virtual, stepping) {
    ApplyInstallSettings(state, InstallSettings{});
    machine.ConnectLine(1, paddle);
    machine.ConnectOutput(output);
    machine.AddHandlerState(&state, sizeof state);
    machine.AddHandlerState(&keyer.Record(), sizeof keyer.Record());
    machine.SetInterruptVector(0x0C, [this] { keyer.Tick(); });
    Locked([this] { ActivateTimebase(state, machine.Io()); });
  }

  template <typename F>
  void Locked(F&& change) {
    machine.Io().DisableInterrupts();
    change();
    machine.Io().EnableInterrupts();
  }

  bool Queue(const std::string& items) {
    bool queued = false;
    Locked([&] { queued = keyer.Queue(items); });
    return queued;
  }
  bool QueueText(const std::string& text) { return Queue(NetTextItems(text)); }

  // Command 5 with text, through the interrupt's handler.
  void PassText(const std::string& text) {
    constexpr FarPointer at{0x2000, 0x0100};
    std::vector<uint8_t> record(81, 0);
    record[0] = static_cast<uint8_t>(text.size());
    std::copy(text.begin(), text.end(), record.begin() + 1);
    FakeCall call;
    call.Lend(at, record);
    Registers regs;
    regs.SetAh(0x30);
    regs.SetAl(5);
    regs.Bx = at.Segment;
    regs.Cx = at.Offset;
    CommandHandlerBesideNet(regs, call, state, devices, VectorTarget{}, keyer);
  }

  void RunTicks(uint64_t ticks) {
    machine.RunFor(std::chrono::nanoseconds(static_cast<int64_t>(ticks) * 1'000'000'000 / 1920));
  }
  uint64_t Ticks() const { return machine.CharacterTimes(1); }

  // Runs until the lines are key up and PTT off with nothing left to send, or the bound.
  void RunUntilQuiet(uint64_t bound = 2'000'000) {
    const uint64_t end = Ticks() + bound;
    while (Ticks() < end) {
      RunTicks(200);
      bool quiet = false;
      Locked([&] {
        quiet = keyer.Unsent() == 0 && keyer.Record().Mode == NetKeyingState::Idle &&
                state.ElementIndex == 0 && state.LoadPending == 0 &&
                (line.Changes.empty() || line.Changes.back().Outputs == 0);
      });
      if (quiet) {
        return;
      }
    }
  }

  std::vector<Edge> Edges(uint64_t from = 0) const {
    std::vector<Edge> edges;
    for (const RecordingLine::Change& change : line.Changes) {
      if (change.At.Tick >= from) {
        edges.push_back({change.Outputs, change.At.Tick});
      }
    }
    return edges;
  }

  Machine machine;
  KeyerState state;
  RecordingLine line;
  // The line as torba wraps it when the box is on: with no contact held it is the line itself.
  ExtraContactsLine paddle{line};
  RecordingOutput output;
  SpeakerTones tones{machine.Io()};
  FakeTimebase timebase;
  KeyerDevices devices{machine.Io(), tones, timebase};
  NetKeyer keyer{state, devices, machine};
};
