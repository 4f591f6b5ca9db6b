// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The paddle echo: what the operator sends by hand, read back from the key line's edges by the
// monitor's decoder, a character at a time once the space after it ends it. A pause of many
// word spaces ends a transmission; the next one starts from the timing read so far.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/line/morse_decoder.h"

class BoxPaddleEcho {
 public:
  // Ticks of key up after which a transmission is read as ended.
  static constexpr uint64_t EndAfterWordSpaces = 3;

  explicit BoxPaddleEcho(const MorseTiming& timing = {}) : timing_(timing) {}

  // The timing a new transmission starts from (the keyer's own speed and weighting).
  void Prior(const MorseTiming& timing);

  void KeyDown(uint64_t tick);
  void KeyUp(uint64_t tick);
  // What has been read since the last call, at tick `now`.
  std::string Take(uint64_t now);
  // Whether a transmission is open: the caller looks again soon.
  bool Active() const { return decoder_ != nullptr; }

 private:
  void End(std::string& text);

  MorseTiming timing_;
  std::unique_ptr<MorseDecoder> decoder_;
  size_t sent_ = 0;
  bool down_ = false;
  uint64_t lastEdge_ = 0;
};
