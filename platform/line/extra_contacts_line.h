// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A line with contacts that the program closes beside the device's own: everything goes to the
// line it wraps, and the inputs read as that line's with the held contacts closed (their bits
// 0, as a closed contact reads). A change of the held contacts is told to the line's watch as a
// change of the device's inputs is, so the machine catches up and plans again from it.

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/line/modem_line.h"

class ExtraContactsLine final : public ModemLine {
 public:
  explicit ExtraContactsLine(ModemLine& line) : line_(line) {}

  // From now on the inputs in `contacts` (LineCts ... LineDcd) read closed, whatever the
  // device's say; 0 opens them all. From any thread; it does not block.
  void Hold(uint8_t contacts) {
    const auto held = static_cast<uint8_t>(contacts & LineInputs);
    if (held_.exchange(held) != held) {
      watch_.Tell();
    }
  }
  uint8_t Held() const { return held_.load(); }

  void Post(const LineEdge& edge) override { line_.Post(edge); }
  bool CancelAfter(int64_t afterNs) override { return line_.CancelAfter(afterNs); }
  bool Applied() override { return line_.Applied(); }
  uint8_t Inputs(LineStamp at) override {
    return static_cast<uint8_t>(line_.Inputs(at) & ~held_.load());
  }
  void InputsSeen(uint8_t inputs, LineStamp at) override { line_.InputsSeen(inputs, at); }
  void WatchInputs(std::shared_ptr<LineWatch> watch) override {
    watch_.Set(watch);
    line_.WatchInputs(std::move(watch));
  }
  void ObserveEdges(EdgeObserver* observer) override { line_.ObserveEdges(observer); }

 private:
  ModemLine& line_;
  std::atomic<uint8_t> held_{0};
  LineWatchSlot watch_;
};
