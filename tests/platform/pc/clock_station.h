// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A whole keyer on an emulated PC for the clock tests: the real tick and command handler on a
// machine of a given clock, with everything the world sees recorded — the virtual line's
// protocol lines, the tone segments, a VCD trace and a WAV file.

#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "keyer/engine/keyer_state.h"
#include "keyer/engine/keyer_tick.h"
#include "keyer/engine/timebase.h"
#include "keyer/shell/command_interface.h"
#include "platform/dos/soft_int.h"
#include "platform/line/line_protocol.h"
#include "platform/line/modem_line.h"
#include "platform/line/trace_line.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker_tones.h"
#include "platform/sound/wav_side_tone.h"
#include "protocol/keyer_protocol.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

// The far end of the virtual line: its protocol lines as a client would read them, and
// paddle contacts that tell the line's watch when they change.
struct PaddleEnd : ModemLine {
  void Post(const LineEdge& edge) override {
    Protocol += FormatLineChange(edge.At, edge.Outputs) + "\n";
  }
  uint8_t Inputs(LineStamp) override { return Contacts; }
  bool Applied() override { return !Lagging; }
  void WatchInputs(std::shared_ptr<LineWatch> watch) override { Watch = std::move(watch); }
  void SetContacts(uint8_t contacts) {
    Contacts = contacts;
    if (Watch) {
      Watch->InputsChanged();
    }
  }
  std::string Protocol;
  uint8_t Contacts = LineInputsIdle;
  bool Lagging = false;  // a device that has not taken the last change
  std::shared_ptr<LineWatch> Watch;
};

// Tone changes as text, handed on to the WAV file.
struct ToneRecorder : SideTone {
  void Change(const ToneChange& change) override {
    Segments += std::to_string(change.TimelineNs) + " " + std::to_string(change.Hz) + "\n";
    if (Wav) {
      Wav->Change(change);
    }
  }
  std::string Segments;
  std::unique_ptr<WavSideTone> Wav;
};

// What one command call lends: the 81-byte text record at 1000h:0.
struct TextCall : InterruptCall {
  uint8_t ReadFar(FarPointer address) const override {
    return address.Segment == 0x1000 && address.Offset < sizeof Record
               ? reinterpret_cast<const uint8_t*>(&Record)[address.Offset]
               : 0;
  }
  void WriteConsole(std::string_view) override {}
  void HandOn(const VectorTarget&, Registers&) override {}
  TextRecord Record{};
};

class ClockStation : KeyerTimebase {
 public:
  ClockStation(Machine::Stepping stepping, const std::string& folder, const std::string& name)
      : Pc(Machine::TimeSource::Virtual, stepping),
        tracePath_(folder + "/" + name + ".vcd"),
        wavPath_(folder + "/" + name + ".wav") {
    ApplyInstallSettings(State, {});
    auto paddle = std::make_unique<PaddleEnd>();
    Paddle = paddle.get();
    std::unique_ptr<ModemLine> inner = std::move(paddle);
    std::string error;
    trace_ = TraceLine::Open(inner, tracePath_, 1, &error);
    Tone.Wav = WavSideTone::Open(wavPath_, &error);
    Pc.AddHandlerState(&State, sizeof State);
    Pc.ConnectLine(1, *trace_);
    Pc.ConnectSideTone(Tone);
    Pc.SetInterruptVector(0x0C, [this] { KeyerTick(State, Pc.Io(), tones_); });
    Activate();
  }

  void Activate() override { ActivateTimebase(State, Pc.Io()); }
  void Deactivate() override { DeactivateTimebase(State, Pc.Io(), tones_); }

  void Command(uint8_t command, uint16_t argument = 0) {
    Registers regs;
    regs.SetAh(KeyerFunction);
    regs.SetAl(command);
    regs.Bx = argument;
    TextCall call;
    CommandHandler(regs, call, State, devices_, previous_);
  }
  void SendText(const std::string& text) {
    Registers regs;
    regs.SetAh(KeyerFunction);
    regs.SetAl(CmdPassText);
    regs.Bx = 0x1000;
    regs.Cx = 0;
    TextCall call;
    call.Record.Length = static_cast<uint8_t>(text.size());
    std::memcpy(call.Record.Chars, text.data(), text.size());
    CommandHandler(regs, call, State, devices_, previous_);
  }

  // Closes the trace and the WAV file and returns everything the world saw.
  struct Record {
    std::string Protocol, Tone, Vcd, Wav;
  };
  Record Finish() {
    Deactivate();
    Pc.RunFor(std::chrono::milliseconds(50));
    Record record{Paddle->Protocol, Tone.Segments, {}, {}};
    trace_.reset();  // the paddle end goes with it
    Paddle = nullptr;
    Tone.Wav.reset();
    record.Vcd = ReadWholeFile(tracePath_);
    record.Wav = ReadWholeFile(wavPath_);
    return record;
  }

  KeyerState State;
  Machine Pc;
  PaddleEnd* Paddle = nullptr;
  ToneRecorder Tone;

 private:
  std::string tracePath_, wavPath_;
  std::unique_ptr<TraceLine> trace_;
  SpeakerTones tones_{Pc.Io()};
  KeyerDevices devices_{Pc.Io(), tones_, *this};
  VectorTarget previous_;
};
