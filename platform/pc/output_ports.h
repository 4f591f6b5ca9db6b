// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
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
// the value taken at the last refresh, "the inputs as they were". The UART's edge waits here
// until the machine takes it out: posted to the line at its time, or ahead of it by a plan.
class LinePort final : public ModemLine {
 public:
  void Connect(ModemLine* line);

  void Post(const LineEdge& edge) override { pendingOutputs_ = edge; }
  uint8_t Inputs(LineStamp at) override;

  void Freeze(bool frozen) { frozen_ = frozen; }
  void RefreshInputs();

  bool Observable() const;
  // False while the line has not yet put out an edge whose time has come and another waits.
  bool Ready() const;
  // Posts the pending edge, due at `dueNs`, before its time; true when none is pending or the
  // line has it. CancelAhead takes it back (see ModemLine::CancelAfter).
  bool PostAhead(int64_t dueNs);
  bool CancelAhead(int64_t afterNs);
  // The pending edge to the line, due at `dueNs`, unless it went ahead.
  void Deliver(int64_t dueNs);
  // The timeline time of the change the next Deliver gives the line, if there is one.
  std::optional<int64_t> ChangeAt() const {
    return PendingChange() ? std::optional<int64_t>(pendingOutputs_->At.TimelineNs) : std::nullopt;
  }
  // Whether a Deliver or a Drop has anything to do: most events leave the line nothing.
  bool Holds() const { return posted_ || pendingOutputs_ || pendingSeen_; }
  void Drop();

 private:
  struct Seen {
    uint8_t Inputs;
    LineStamp At;
  };

  // An edge that changes what the line was last given.
  bool PendingChange() const {
    return line_ && pendingOutputs_ && pendingOutputs_->Outputs != delivered_;
  }

  ModemLine* line_ = nullptr;
  bool frozen_ = false;
  bool posted_ = false;               // the pending edge is with the line already
  uint8_t inputs_ = LineInputsIdle;   // the value the UART reads while frozen
  std::optional<uint8_t> delivered_;  // the outputs the line has, once it has been told
  uint8_t seen_ = LineInputsIdle;     // the inputs the line was last told the UART saw
  std::optional<LineEdge> pendingOutputs_;
  std::optional<Seen> pendingSeen_;
};

// Between the speaker timer and the side-tone backend.
class TonePort final : public SideTone {
 public:
  void Connect(SideTone* tone);
  void Change(const ToneChange& change) override { pending_ = change; }
  void Reach(int64_t timelineNs) override {
    if (tone_) {
      tone_->Reach(timelineNs);
    }
  }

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
  bool PostAhead(int64_t dueNs) {
    bool posted = true;
    for (LinePort& line : Lines) posted = line.PostAhead(dueNs) && posted;
    return posted;
  }
  bool CancelAhead(int64_t afterNs) {
    bool cancelled = true;
    for (LinePort& line : Lines) cancelled = line.CancelAhead(afterNs) && cancelled;
    return cancelled;
  }
  // `dueNs`: when the lines' edges are due (LineEdge::DueNow: as they are posted).
  void Deliver(int64_t dueNs) {
    const std::optional<int64_t> lineAt = std::max(Lines[0].ChangeAt(), Lines[1].ChangeAt());
    for (LinePort& line : Lines) {
      if (line.Holds()) {
        line.Deliver(dueNs);
      }
    }
    Tone.Deliver();
    if (lineAt) {
      Tone.Reach(*lineAt);  // a recording of the tone goes on up to the line's change
    }
    Emitted.Deliver();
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
