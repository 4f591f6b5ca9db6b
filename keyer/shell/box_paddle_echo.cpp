// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/box_paddle_echo.h"

// Turns key edges into text: the first key down creates a decoder seeded with timing_, and Take
// hands out only characters past sent_. End drops the decoder after a long rest or when full, so a
// new Prior counts only between transmissions.
void BoxPaddleEcho::Prior(const MorseTiming& timing) {
  if (!decoder_) {
    timing_ = timing;
  }
}

void BoxPaddleEcho::KeyDown(uint64_t tick) {
  if (!decoder_) {
    decoder_ = std::make_unique<MorseDecoder>(timing_);
    sent_ = 0;
  }
  decoder_->KeyDown(tick);
  down_ = true;
  lastEdge_ = tick;
}

void BoxPaddleEcho::KeyUp(uint64_t tick) {
  if (!decoder_) {
    return;
  }
  decoder_->KeyUp(tick);
  down_ = false;
  lastEdge_ = tick;
}

std::string BoxPaddleEcho::Take(uint64_t now) {
  std::string text;
  if (!decoder_) {
    return text;
  }
  const MorseTiming timing = decoder_->Timing();
  // With WordDots at 7 the key must rest 21 dots. A now before lastEdge_ wraps the subtraction,
  // which the last test rejects.
  const double endTicks = timing.DotTicks * timing.WordDots * EndAfterWordSpaces;
  if (decoder_->Full() ||
      (!down_ && static_cast<double>(now - lastEdge_) >= endTicks && now >= lastEdge_)) {
    End(text);
    return text;
  }
  const std::string read = decoder_->Text(now);
  if (read.size() > sent_) {
    text = read.substr(sent_);
    sent_ = read.size();
  }
  return text;
}

void BoxPaddleEcho::End(std::string& text) {
  const std::string read = decoder_->Final();
  if (read.size() > sent_) {
    text = read.substr(sent_);
  }
  if (!decoder_->Empty()) {
    timing_ = decoder_->Timing();
  }
  decoder_.reset();
  sent_ = 0;
}
