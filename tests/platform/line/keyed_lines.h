// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The key and PTT lines as the keyer's own engine writes them, tick by tick: a text sent with
// given speed and ratio settings, or the paddle contacts closed over stretches of ticks. This
// is what the virtual line reports, so decoders are tested against the real keying.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "keyer/engine/com_ports.h"
#include "keyer/engine/encoder.h"
#include "keyer/engine/keyer_state.h"
#include "keyer/engine/keyer_tick.h"
#include "platform/line/line_client.h"
#include "platform/line/modem_line.h"
#include "platform/port_io.h"

// The settings as the utility's prompts take them: the speed in characters a minute (11..259
// give 21..1 ticks a unit) and the three ratios times ten, each stored as half its value.
struct KeyerSettings {
  int Divisor = 16;
  int DashUnits = 15, GapUnits = 5, CharGapUnits = 15;  // the keyer's built-in values
  static KeyerSettings FromPrompts(int charsPerMinute, int dash, int pause, int charPause) {
    return {(272 - charsPerMinute) / 12, dash / 2, pause / 2, charPause / 2};
  }
};

class KeyedLines final : public PortIo, public Speaker {
 public:
  explicit KeyedLines(const KeyerSettings& settings) {
    ApplyInstallSettings(state_, InstallSettings{});
    state_.SpeedDivisor = static_cast<int16_t>(settings.Divisor);
    state_.DashUnits = static_cast<uint8_t>(settings.DashUnits);
    state_.GapUnits = static_cast<uint8_t>(settings.GapUnits);
    state_.CharGapUnits = static_cast<uint8_t>(settings.CharGapUnits);
  }

  // What the send-text command does between two ticks.
  void SendText(std::string_view text) {
    state_.InputText.Length = static_cast<uint8_t>(text.size());
    for (size_t i = 0; i < text.size(); ++i) state_.InputText.Chars[i] = uint8_t(text[i]);
    state_.LoadPending = 1;
    state_.RepeatOn = 0;
    state_.SendLead = 0;
    state_.UnitCount = 0;
    state_.ElementIndex = 0;
    Out(state_.UartPort[uart8250::UartMcr], McrPtt);
  }

  // The text with the speed changing where the keying reaches a character, as a change queued
  // inside a text does: each change is the index of a character of text and the ticks a unit
  // from that character's first element on.
  void SendText(std::string_view text, const std::vector<std::pair<size_t, int>>& changes) {
    speedChanges_.clear();
    for (const auto& [character, divisor] : changes) {
      KeyerText<255> before{};
      before.Length = static_cast<uint8_t>(character);
      for (size_t i = 0; i < character; ++i) before.Chars[i] = uint8_t(text[i]);
      uint16_t codes[ElementListCapacity + 1];
      EncodeText(before, codes);
      speedChanges_.push_back({static_cast<uint16_t>(codes[0] + 1), divisor});
    }
    SendText(text);
  }

  // What the PTT command does to a text or a beacon being sent: everything stops, PTT off.
  void Stop() {
    state_.ElementIndex = 0;
    state_.DashRun = state_.DotRun = state_.GapRun = state_.ManualTx = 0;
    state_.PaddleLead = 0;
    state_.DashLatch = state_.DotLatch = 0;
    state_.UnitCount = 0;
    state_.RepeatOn = 0;
    state_.RepeatCount = 0;
    state_.SendLead = 0;
    Out(state_.UartPort[uart8250::UartMcr], McrOff);
  }

  // Closes the dot, the dash or both contacts (a contact is closed when its bit reads 0).
  void Paddle(bool dot, bool dash) {
    msr_ = static_cast<uint8_t>(0xFF & ~(dot ? LineDsr : 0) & ~(dash ? LineDcd : 0));
  }

  void Run(uint64_t ticks) {
    for (uint64_t i = 0; i < ticks; ++i) {
      ++tick_;
      KeyerTick(state_, *this, *this);
      while (!speedChanges_.empty() && state_.ElementIndex >= speedChanges_.front().first) {
        state_.SpeedDivisor = static_cast<int16_t>(speedChanges_.front().second);
        speedChanges_.erase(speedChanges_.begin());
      }
    }
  }
  // Runs until PTT drops (or the bound), and a tick more.
  void RunToPttOff(uint64_t bound = 20'000'000) {
    for (uint64_t i = 0; i < bound && (outputs_ & LineRts); ++i) Run(1);
  }

  // Runs until the paddle logic has played its lead, element and gap and waits for a contact.
  void RunToNextElement(uint64_t bound = 100'000) {
    Run(1);
    for (uint64_t i = 0; i < bound && (state_.DotRun || state_.DashRun || state_.GapRun ||
                                       (!state_.ManualTx && (state_.DotLatch || state_.DashLatch)));
         ++i)
      Run(1);
  }
  // Runs until the key has gone down `count` times in all.
  void RunToKeyDowns(int count, uint64_t bound = 100'000) {
    for (uint64_t i = 0; i < bound && keyDowns_ < count; ++i) Run(1);
  }

  // Every change of DTR and RTS, with its tick.
  const std::vector<LineChange>& Changes() const { return changes_; }
  uint64_t Tick() const { return tick_; }
  bool KeyIsDown() const { return (outputs_ & LineDtr) != 0; }

  uint8_t In(uint16_t port) override {
    return port == state_.UartPort[uart8250::UartMsr] ? msr_ : 0xFF;
  }
  void Out(uint16_t port, uint8_t value) override {
    if (port != state_.UartPort[uart8250::UartMcr]) {
      return;
    }
    const uint8_t outputs = value & LineOutputs;
    if (outputs != outputs_) {
      keyDowns_ += (outputs & LineDtr) && !(outputs_ & LineDtr) ? 1 : 0;
      outputs_ = outputs;
      changes_.push_back({{tick_, 0}, outputs});
    }
  }
  void DisableInterrupts() override {}
  void EnableInterrupts() override {}
  void ToneOn(uint16_t) override {}
  void ToneOff() override {}

 private:
  KeyerState state_;
  uint64_t tick_ = 0;
  uint8_t msr_ = 0xFF;
  uint8_t outputs_ = 0;
  int keyDowns_ = 0;
  std::vector<LineChange> changes_;
  std::vector<std::pair<uint16_t, int>> speedChanges_;  // {first code, divisor}
};
