// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/line/modem_line.h"
#include "platform/sound/side_tone.h"

class MachineOutput;

// Where what the devices do meets the world. A device hands its changes to these ports; the
// machine takes them out at the end of each handler run (or of a hold of the interrupt lock from
// outside), so that what one interrupt leaves is what the line and the tone see: two MCR writes
// of one tick reach the line as one change, or none when the second undoes the first.
//
// While the clock plans ahead the ports only hold what is pending and tell whether it is
// something the world would see; the plan then either delivers it at its time or drops it.

// Between a UART and its line. While inputs are frozen (planning, catching up) the UART reads
// the value taken at the last refresh, "the inputs as they were".
class LinePort final : public ModemLine {
 public:
  void Connect(ModemLine* line);
  ModemLine* Line() const { return line_; }

  void SetOutputs(uint8_t outputs, LineStamp at) override;
  uint8_t Inputs(LineStamp at) override;

  void Freeze(bool frozen) {
    frozen_ = frozen;
    epoch_ = frozen ? ++epochs_ : 0;
  }
  void RefreshInputs();
  // While frozen, a number that stays as it is for as long as a look at the inputs would find
  // what the last look found and change nothing; 0 while not frozen. A UART whose last look in
  // this epoch found nothing new may skip the next.
  const uint64_t* InputsEpoch() const { return &epoch_; }

  bool Observable() const;
  // False while the line has not yet taken the last change and another waits.
  bool Ready() const;
  // Hands the pending change to a line that can wait for `dueNs` itself; true when no change is
  // pending or it is with the line. WithdrawAhead takes it back, false when it has gone out.
  bool HandAhead(int64_t dueNs);
  bool WithdrawAhead() override;
  // `putOutFollows`: the caller calls PutOut on the line returned, the one told of a change,
  // once it has let go of the bus; null when none was told.
  ModemLine* Deliver(bool putOutFollows = false);
  void Drop();

 private:
  struct Outputs {
    uint8_t Lines;
    LineStamp At;
  };
  struct Seen {
    uint8_t Inputs;
    LineStamp At;
  };

  ModemLine* line_ = nullptr;
  bool frozen_ = false;
  bool handed_ = false;               // the pending change is with the line already
  uint8_t inputs_ = LineInputsIdle;   // the value the UART reads while frozen
  std::optional<uint8_t> delivered_;  // the outputs the line has, once it has been told
  uint8_t seen_ = LineInputsIdle;     // the inputs the line was last told the UART saw
  std::optional<Outputs> pendingOutputs_;
  std::optional<Seen> pendingSeen_;
  uint64_t epoch_ = 0;
  uint64_t epochs_ = 0;

  // What a look would find or do may have changed.
  void Moved() {
    if (frozen_) {
      epoch_ = ++epochs_;
    }
  }
};

// Between the speaker timer and the side-tone backend.
class TonePort final : public SideTone {
 public:
  void Connect(SideTone* tone);
  void Change(const ToneChange& change) override { pending_ = change; }

  bool Observable() const;
  void Deliver();
  void Drop() { pending_.reset(); }

 private:
  SideTone* tone_ = nullptr;
  std::optional<double> delivered_;
  std::optional<ToneChange> pending_;
};

// Tokens that handlers emit (Machine::Emit), with the time of the event that emitted them.
class EmitPort {
 public:
  void Connect(MachineOutput* output) { output_ = output; }
  void Emit(uint64_t token, int64_t time);

  bool Observable() const { return count_ > 0; }
  void Deliver();
  void Drop() { count_ = 0; }

 private:
  struct Token {
    uint64_t Value;
    int64_t Time;
  };
  MachineOutput* output_ = nullptr;
  std::array<Token, 64> tokens_{};
  size_t count_ = 0;
};

// The ports of one machine, taken out together.
struct OutputPorts {
  std::array<LinePort, 2> Lines;  // COM1, COM2
  TonePort Tone;
  EmitPort Emitted;

  bool Observable() const {
    return Lines[0].Observable() || Lines[1].Observable() || Tone.Observable() ||
           Emitted.Observable();
  }
  bool Ready() const { return Lines[0].Ready() && Lines[1].Ready(); }
  bool HandAhead(int64_t dueNs) {
    bool handed = true;
    for (LinePort& line : Lines) handed = line.HandAhead(dueNs) && handed;
    return handed;
  }
  bool WithdrawAhead() {
    bool withdrawn = true;
    for (LinePort& line : Lines) withdrawn = line.WithdrawAhead() && withdrawn;
    return withdrawn;
  }
  // The lines told of a change, for PutOut (see LinePort::Deliver).
  std::array<ModemLine*, 2> Deliver(bool putOutFollows = false) {
    std::array<ModemLine*, 2> told{Lines[0].Deliver(putOutFollows),
                                   Lines[1].Deliver(putOutFollows)};
    Tone.Deliver();
    Emitted.Deliver();
    return told;
  }
  void Drop() {
    for (LinePort& line : Lines) line.Drop();
    Tone.Drop();
    Emitted.Drop();
  }
  void Freeze(bool frozen) {
    for (LinePort& line : Lines) line.Freeze(frozen);
  }
  void RefreshInputs() {
    for (LinePort& line : Lines) line.RefreshInputs();
  }
};
