// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/trace_line.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/edge_timing.h"

namespace {

// Passes line calls on to an inner line and records the changes as VCD text. Posted outputs and
// seen inputs merge into one byte, lines_; when it changes, it goes into a ring with its timeline
// time, and the writer thread turns it into text. An edge posted before its time waits in ahead_,
// a single slot, until a later call or the destructor settles whether it is recorded. Open
// finishes the header before it starts the writer, since both write to the same file.
struct TracedSignal {
  const char* Name;
  uint8_t Bit;
  char Code;  // the VCD identifier
};
constexpr TracedSignal Signals[] = {{"DTR", LineDtr, '!'}, {"RTS", LineRts, '"'},
                                    {"CTS", LineCts, '#'}, {"DSR", LineDsr, '$'},
                                    {"RI", LineRi, '%'},   {"DCD", LineDcd, '&'}};

}  // namespace

std::unique_ptr<TraceLine> TraceLine::Open(std::unique_ptr<ModemLine>& inner,
                                           const std::string& path, int com, std::string* error) {
  std::string reason;
  std::FILE* file = OpenRecordingFile(path, &reason);
  if (!file) {
    *error = "cannot write the trace " + path + ": " + reason;
    return nullptr;
  }
  std::unique_ptr<TraceLine> trace(new TraceLine());
  trace->file_ = file;
  if (!trace->wake_.Valid()) {
    *error = std::string("cannot trace: cannot make an event: ") + std::strerror(errno);
    std::fclose(file);
    // Cleared so that the destructor, which runs on this return, does not close the file again.
    trace->file_ = nullptr;
    return nullptr;
  }
  trace->errors_ = std::make_unique<RecordingErrors>("the trace", path);
  // Only the inputs are kept, so DTR and RTS start as 0 in $dumpvars.
  const uint8_t lines = inner->Inputs({}) & LineInputs;

  std::fprintf(file, "$version torba line trace $end\n$timescale 1 us $end\n");
  std::fprintf(file, "$scope module com%d $end\n", com);
  for (const TracedSignal& signal : Signals) {
    std::fprintf(file, "$var wire 1 %c %s $end\n", signal.Code, signal.Name);
  }
  std::fprintf(file, "$upscope $end\n$enddefinitions $end\n#0\n$dumpvars\n");
  for (const TracedSignal& signal : Signals) {
    std::fprintf(file, "%c%c\n", (lines & signal.Bit) ? '1' : '0', signal.Code);
  }
  std::fprintf(file, "$end\n");
  // Lets the message below fall back to EIO when ferror reports an earlier failed write and errno
  // holds no reason.
  errno = 0;
  if (std::fflush(file) != 0 || std::ferror(file)) {
    *error = "cannot write the trace " + path + ": " + std::strerror(errno ? errno : EIO);
    std::fclose(file);
    trace->file_ = nullptr;
    return nullptr;
  }
  trace->lines_ = lines;
  trace->initialLines_ = lines;
  // Moved only after the last failure return, so the caller keeps its line whenever Open fails.
  trace->inner_ = std::move(inner);
  trace->writer_.Start([raw = trace.get()] { raw->Write(); });
  return trace;
}

TraceLine::~TraceLine() {
  if (ahead_ && ahead_->DueNs <= MonotonicNs()) {
    RecordAhead();  // its time has come: it stands
  }
  writer_.Stop();
  if (file_) {
    std::fclose(file_);
  }
}

void TraceLine::Post(const LineEdge& edge) {
  inner_->Post(edge);
  RecordAhead();  // the one before stands: it was not taken back
  if (edge.DueNs > MonotonicNs()) {
    ahead_ = edge;
  } else {
    RecordOutputs(edge.Outputs, edge.At);
  }
}

bool TraceLine::CancelAfter(int64_t afterNs) {
  const bool cancelled = inner_->CancelAfter(afterNs);
  // The comparison is strict: with afterNs 100, an edge due at 101 is dropped and one due at 100
  // is kept.
  if (cancelled && ahead_ && ahead_->DueNs > afterNs) {
    ahead_.reset();
  }
  return cancelled;
}

void TraceLine::RecordAhead() {
  if (ahead_) {
    RecordOutputs(ahead_->Outputs, ahead_->At);
    ahead_.reset();
  }
}

void TraceLine::RecordOutputs(uint8_t outputs, LineStamp at) {
  uint8_t lines = static_cast<uint8_t>((lines_ & LineInputs) | (outputs & LineOutputs));
  if (lines != lines_) {
    lines_ = lines;
    Record(at.TimelineNs);
  }
}

uint8_t TraceLine::Inputs(LineStamp at) {
  return inner_->Inputs(at) & LineInputs;
}

void TraceLine::InputsSeen(uint8_t inputs, LineStamp at) {
  inner_->InputsSeen(inputs, at);
  if (ahead_ && ahead_->At.TimelineNs < at.TimelineNs) {
    RecordAhead();  // an edge of the same time comes after the inputs, as it was committed
  }
  uint8_t lines = static_cast<uint8_t>((lines_ & LineOutputs) | (inputs & LineInputs));
  if (lines != lines_) {
    lines_ = lines;
    Record(at.TimelineNs);
  }
}

void TraceLine::Record(int64_t timelineNs) {
  changes_.Push({timelineNs, lines_});
  wake_.Wake();
}

void TraceLine::Write() {
  uint8_t written = initialLines_;
  int64_t lastTime = 0;
  bool stop = false;
  while (!stop) {
    if (!wake_.Wait(-1)) {
      continue;  // a signal
    }
    // Read before the ring is drained, so changes pushed before the stop are still written in this
    // last pass.
    stop = writer_.Stopping();
    std::string batch;
    Change change;
    while (changes_.Pop(&change)) {
      // The bits that differ from what the file last said: if DTR was high and now DTR and CTS
      // are, only CTS is written, as 1#.
      uint8_t changed = change.Lines ^ written;
      if (!changed)
        continue;
      // Nanoseconds to the file's 1 us steps, rounded down: 1,234,567 becomes #1234.
      int64_t time = change.TimelineNs / 1000;
      if (time < lastTime)
        time = lastTime;  // VCD times never go back
      batch += '#' + std::to_string(time) + '\n';
      for (const TracedSignal& signal : Signals) {
        if (changed & signal.Bit) {
          batch += (change.Lines & signal.Bit) ? '1' : '0';
          batch += signal.Code;
          batch += '\n';
        }
      }
      written = change.Lines;
      lastTime = time;
    }
    // After a failed write the ring is still emptied, but its batches are discarded.
    if (!batch.empty() && !errors_->Failed()) {
      std::fwrite(batch.data(), 1, batch.size(), file_);
      errors_->Flush(file_);
    }
  }
}
