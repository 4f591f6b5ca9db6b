// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/tone_synth.h"

#include <cmath>
#include <numbers>

// Makes the tone one sample at a time. Set only chooses the pitch and the direction of the ramp;
// Next moves one step along it and shapes the sine with it, so a reversal in mid-ramp goes on from
// the level reached. At 48000 samples per second the ramp is 240 samples long.
ToneSynth::ToneSynth(uint32_t sampleRate, double amplitude)
    : sampleRate_(sampleRate),
      amplitude_(amplitude),
      rampSamples_(static_cast<uint32_t>(std::lround(sampleRate * RampSeconds))) {
  // With a ramp of 0 samples the position could never leave 0 and nothing would sound.
  if (rampSamples_ == 0)
    rampSamples_ = 1;
}

void ToneSynth::Set(double hz) {
  on_ = hz > 0;
  if (on_) {
    // The step is left alone when hz is 0, so that the fall still sounds at the last pitch.
    step_ = hz / sampleRate_;
  }
}

int16_t ToneSynth::Next() {
  if (on_ && position_ < rampSamples_) {
    ++position_;
  } else if (!on_ && position_ > 0) {
    --position_;
  }
  if (position_ == 0) {
    return 0;
  }
  double envelope = 0.5 - 0.5 * std::cos(std::numbers::pi * position_ / rampSamples_);
  double value = amplitude_ * envelope * std::sin(2 * std::numbers::pi * phase_);
  phase_ += step_;
  phase_ -= std::floor(phase_);
  return static_cast<int16_t>(std::lround(value * 32767));
}
