// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "keyer/engine/keyer_state.h"
#include "keyer/engine/keyer_tick.h"
#include "platform/port_io.h"

// One hardware access or side-tone call, with the tick it came in (0 = before the first tick).
struct Access {
  enum Kind { In, Out, Cli, Sti, ToneOn, ToneOff };
  int Tick;
  Kind What;
  uint16_t Port;  // the port, or the frequency of ToneOn
  uint8_t Value;
};

inline std::string Describe(const Access& access) {
  char text[32];
  switch (access.What) {
    case Access::In:
      std::snprintf(text, sizeof text, "in %Xh", access.Port);
      break;
    case Access::Out:
      std::snprintf(text, sizeof text, "out %Xh,%02Xh", access.Port, access.Value);
      break;
    case Access::Cli:
      return "cli";
    case Access::Sti:
      return "sti";
    case Access::ToneOn:
      std::snprintf(text, sizeof text, "tone on %u", access.Port);
      break;
    case Access::ToneOff:
      return "tone off";
  }
  return text;
}

inline std::vector<std::string> Describe(const std::vector<Access>& accesses) {
  std::vector<std::string> lines;
  for (const Access& access : accesses) {
    lines.push_back(Describe(access));
  }
  return lines;
}

// Records every port access and every tone call in one log, in order. Reads answer from a table
// of port values (FFh unless set), which is how a test closes the paddle contacts.
class RecordingIo final : public PortIo, public Speaker {
 public:
  RecordingIo() {
    for (uint8_t& value : ReadValue) {
      value = 0xFF;
    }
  }

  uint8_t In(uint16_t port) override {
    Log.push_back({Tick, Access::In, port, 0});
    return ReadValue[port];
  }
  void Out(uint16_t port, uint8_t value) override {
    Log.push_back({Tick, Access::Out, port, value});
  }
  void DisableInterrupts() override { Log.push_back({Tick, Access::Cli, 0, 0}); }
  void EnableInterrupts() override { Log.push_back({Tick, Access::Sti, 0, 0}); }
  void ToneOn(uint16_t hz) override { Log.push_back({Tick, Access::ToneOn, hz, 0}); }
  void ToneOff() override { Log.push_back({Tick, Access::ToneOff, 0, 0}); }

  // The accesses that came in one tick.
  std::vector<Access> InTick(int tick) const {
    std::vector<Access> accesses;
    for (const Access& access : Log) {
      if (access.Tick == tick) {
        accesses.push_back(access);
      }
    }
    return accesses;
  }

  int Tick = 0;
  uint8_t ReadValue[0x10000];
  std::vector<Access> Log;
};

// A stretch of ticks over which a line value (or the side-tone's frequency, 0 = silent) held at
// the end of every tick.
struct TickRun {
  int Value;
  int First;
  int Last;
  bool operator==(const TickRun&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const TickRun& run) {
  char text[48];
  std::snprintf(text, sizeof text, "(%02Xh, %d..%d)", run.Value, run.First, run.Last);
  return out << text;
}

enum Contacts : uint8_t {
  NoContact = 0xFF,
  DotContact = 0xDF,
  DashContact = 0x7F,
  BothContacts = 0x5F
};

// Drives KeyerTick tick by tick on a record that installation has set up (COM1, defaults),
// with TickCount 0 before the first tick.
class TickHarness {
 public:
  TickHarness() { ApplyInstallSettings(State, InstallSettings{}); }

  // What the send-text command does, as one change, between two ticks; its line write shows in
  // the runs from the tick just run (before tick 1: from tick 1).
  void SendText(std::string_view text) {
    State.InputText.Length = static_cast<uint8_t>(text.size());
    for (size_t index = 0; index < text.size(); ++index) {
      State.InputText.Chars[index] = static_cast<uint8_t>(text[index]);
    }
    if (!text.empty()) {
      State.LoadPending = 1;
      State.RepeatOn = 0;
      State.SendLead = 0;
      State.UnitCount = 0;
      State.ElementIndex = 0;
      Io.Out(State.UartPort[4], McrPtt);
    }
  }

  void Paddle(Contacts contacts) { Io.ReadValue[State.UartPort[6]] = contacts; }

  // Runs ticks until the given tick number has run.
  void RunTo(int lastTick) {
    while (Tick < lastTick) {
      ++Tick;
      Io.Tick = Tick;
      KeyerTick(State, Io, Io);
    }
  }

  // The modem control value at the end of each tick from first to last, as runs.
  std::vector<TickRun> LineRuns(int first, int last) const {
    return Runs(first, last, [this](const Access& access, int& value) {
      if (access.What == Access::Out && access.Port == State.UartPort[4]) {
        value = access.Value;
      }
    });
  }

  // The side-tone at the end of each tick: its frequency, or 0 while silent.
  std::vector<TickRun> ToneRuns(int first, int last) const {
    return Runs(first, last, [](const Access& access, int& value) {
      if (access.What == Access::ToneOn) {
        value = access.Port;
      } else if (access.What == Access::ToneOff) {
        value = 0;
      }
    });
  }

  // The keyed elements between two ticks: "." for a key-down run shorter than the mean of a dot
  // and a dash, "-" for a longer one.
  std::string Keyed(int first, int last) const {
    std::string elements;
    const int threshold = (State.DotUnits + State.DashUnits) * State.SpeedDivisor / 2;
    for (const TickRun& run : LineRuns(first, last)) {
      if (run.Value == McrKey) {
        elements += run.Last - run.First + 1 < threshold ? '.' : '-';
      }
    }
    return elements;
  }

  int Count(Access::Kind what) const {
    int count = 0;
    for (const Access& access : Io.Log) {
      count += access.What == what ? 1 : 0;
    }
    return count;
  }

  KeyerState State;
  RecordingIo Io;
  int Tick = 0;

 private:
  template <typename Apply>
  std::vector<TickRun> Runs(int first, int last, Apply apply) const {
    std::vector<TickRun> runs;
    int value = 0;
    size_t next = 0;
    for (int tick = 0; tick <= last; ++tick) {
      while (next < Io.Log.size() && Io.Log[next].Tick <= tick) {
        apply(Io.Log[next++], value);
      }
      if (tick < first) {
        continue;
      }
      if (!runs.empty() && runs.back().Value == value) {
        runs.back().Last = tick;
      } else {
        runs.push_back({value, tick, tick});
      }
    }
    return runs;
  }
};
