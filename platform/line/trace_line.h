// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "platform/event_ring.h"
#include "platform/line/modem_line.h"
#include "platform/recording_file.h"
#include "platform/wake_event.h"

// Tees a line into a VCD file that waveform viewers open: timescale 1 us, the signals DTR, RTS,
// CTS, DSR, RI and DCD, each change at its time on the UART's timeline. Outputs are traced when
// the UART sets them, inputs when the UART sees them change (InputsSeen). A writer thread does the
// file I/O.
class TraceLine : public ModemLine {
 public:
  // Takes `inner` over; when the file cannot be written (or is no file, see OpenRecordingFile),
  // leaves it and gives the reason in *error. Each batch of changes goes to the file in one
  // write, so that the file holds whole changes whenever the keyer stops; the first write that
  // fails is said in one notice, and the trace stops there.
  static std::unique_ptr<TraceLine> Open(std::unique_ptr<ModemLine>& inner, const std::string& path,
                                         int com, std::string* error);
  ~TraceLine() override;

  // An edge posted before its time is traced once it stands: when the next edge or input
  // change comes, or the trace closes after its time, unless it was taken back first.
  void Post(const LineEdge& edge) override;
  bool CancelAfter(int64_t afterNs) override;
  bool Applied() override { return inner_->Applied(); }
  uint8_t Inputs(LineStamp at) override;
  void InputsSeen(uint8_t inputs, LineStamp at) override;
  void WatchInputs(std::shared_ptr<LineWatch> watch) override {
    inner_->WatchInputs(std::move(watch));
  }
  void ObserveEdges(EdgeObserver* observer) override { inner_->ObserveEdges(observer); }

 private:
  struct Change {
    int64_t TimelineNs;
    uint8_t Lines;  // outputs and inputs together (LineOutputs | LineInputs)
  };

  TraceLine() = default;
  void RecordOutputs(uint8_t outputs, LineStamp at);
  void RecordAhead();
  void Record(int64_t timelineNs);
  void Write();

  std::unique_ptr<ModemLine> inner_;
  std::FILE* file_ = nullptr;
  std::unique_ptr<RecordingErrors> errors_;
  WakeEvent wake_;
  uint8_t initialLines_ = 0;
  uint8_t lines_ = 0;              // current outputs and inputs, under the machine's lock
  std::optional<LineEdge> ahead_;  // posted before its time, not yet traced
  EventRing<Change, 8192> changes_;
  WakeableThread writer_{wake_};
};
