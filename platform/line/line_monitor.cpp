// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/line/line_monitor.h"

#include <cstdio>

// Turns DTR edges into key-down and key-up ticks for a decoder, and the decoded text into the
// output line. A decoder is created when DTR or RTS comes on, and Finish ends it when both are
// off. If it is full after a key-up, its line is finished and a new decoder carries on. Refresh
// and Close do nothing without a decoder.
std::string LineMonitor::Change(const LineChange& change) {
  const uint8_t was = outputs_;
  outputs_ = change.Outputs & LineOutputs;
  lastTick_ = change.At.Tick;
  const bool keyed = outputs_ & LineDtr;
  const bool ptt = outputs_ & LineRts;
  std::string out;
  if (!decoder_) {
    if (!keyed && !ptt) {
      return out;
    }
    decoder_ = std::make_unique<MorseDecoder>(timing_);
  }
  if (keyed && !(was & LineDtr)) {
    decoder_->KeyDown(change.At.Tick);
  } else if (!keyed && (was & LineDtr)) {
    decoder_->KeyUp(change.At.Tick);
    if (decoder_->Full()) {
      out += Finish(ptt);
      decoder_ = std::make_unique<MorseDecoder>(timing_);
    }
  }
  if (!keyed && !ptt) {
    return out + Finish(false);
  }
  return out + Refresh(change.At.Tick);
}

std::string LineMonitor::Refresh(uint64_t now) {
  if (!decoder_ || output_ != Output::Terminal) {
    return {};
  }
  return Show(Render(outputs_ & LineRts, decoder_->Text(now)));
}

std::string LineMonitor::Close() {
  if (!decoder_) {
    return {};
  }
  return Finish(outputs_ & LineRts);
}

std::string LineMonitor::Show(const std::string& line) {
  if (line == shown_) {
    return {};
  }
  shown_ = line;
  return "\r" + line + "\033[K";
}

// Needs a running decoder. Render must come before the reset, since it reads the speed from the
// decoder; an empty one leaves timing_ unchanged.
std::string LineMonitor::Finish(bool pttOn) {
  const std::string line = Render(pttOn, decoder_->Final());
  if (!decoder_->Empty()) {
    timing_ = decoder_->Timing();
  }
  decoder_.reset();
  shown_.clear();
  if (output_ == Output::Terminal) {
    return "\r" + line + "\033[K\n";
  }
  return line + "\n";
}

std::string LineMonitor::Render(bool pttOn, const std::string& text) const {
  char head[32];
  const std::optional<int> wpm = decoder_ ? decoder_->Wpm() : std::nullopt;
  const char* ptt = pttOn ? "PTT on" : "PTT off";
  if (wpm) {
    // Both formats give 15 characters, so the text does not shift when the speed becomes known.
    std::snprintf(head, sizeof head, "%-7s %3d wpm", ptt, *wpm);
  } else {
    std::snprintf(head, sizeof head, "%-7s  -- wpm", ptt);
  }
  return text.empty() ? head : head + ("  " + text);
}
