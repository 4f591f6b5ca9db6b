// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

// The side-tone's signal, sample by sample: a sine whose envelope rises and falls along a raised
// cosine over RampSeconds, so that keying does not click. The phase runs on through pitch changes.
// A rise starts in the first sample after Set(hz), a fall in the first sample after Set(0), and
// each takes exactly RampSamples() samples.
class ToneSynth {
 public:
  static constexpr double RampSeconds = 0.005;

  explicit ToneSynth(uint32_t sampleRate, double amplitude = 0.5);

  void Set(double hz);  // 0 silences
  int16_t Next();
  // Silent and not asked to sound: what follows is zeros until the next Set.
  bool Silent() const { return !on_ && position_ == 0; }
  uint32_t RampSamples() const { return rampSamples_; }
  uint32_t SampleRate() const { return sampleRate_; }

 private:
  uint32_t sampleRate_;
  double amplitude_;
  uint32_t rampSamples_;
  bool on_ = false;
  uint32_t position_ = 0;  // along the ramp: 0 silent, rampSamples_ full
  double phase_ = 0;       // in cycles, 0 to 1
  double step_ = 0;        // cycles per sample
};
