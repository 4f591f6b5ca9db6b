// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/sound/tone_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

constexpr double Amplitude = 0.5 * 32767;

std::vector<int> Render(ToneSynth& synth, size_t count) {
  std::vector<int> samples;
  for (size_t i = 0; i < count; ++i) samples.push_back(synth.Next());
  return samples;
}

// Runs from 0 at position 0 to 1 at position ramp; halfway, at 120 of 240, it is 0.5.
double Envelope(uint32_t position, uint32_t ramp) {
  return 0.5 - 0.5 * std::cos(std::numbers::pi * position / ramp);
}

TEST(ToneSynthTest, RisesAndFallsAlongARaisedCosineOfFiveMilliseconds) {
  ToneSynth synth(48000);
  const uint32_t ramp = synth.RampSamples();
  ASSERT_EQ(ramp, 240u);
  EXPECT_EQ(Render(synth, 100), std::vector<int>(100, 0));  // silent until asked
  synth.Set(600);
  std::vector<int> rise = Render(synth, ramp);
  std::vector<int> full = Render(synth, 4800);
  synth.Set(0);
  std::vector<int> fall = Render(synth, ramp);
  EXPECT_TRUE(synth.Silent());
  EXPECT_EQ(Render(synth, 100), std::vector<int>(100, 0));

  // Every sample of the ramps stays inside its envelope, and the ramps end where they should.
  for (uint32_t i = 0; i < ramp; ++i) {
    // The extra 1 allows for rounding to whole samples.
    EXPECT_LE(std::abs(rise[i]), Amplitude * Envelope(i + 1, ramp) + 1) << "rise " << i;
    EXPECT_LE(std::abs(fall[i]), Amplitude * Envelope(ramp - 1 - i, ramp) + 1) << "fall " << i;
  }
  EXPECT_EQ(fall[ramp - 1], 0);
  int peak = 0;
  for (int sample : full) peak = std::max(peak, std::abs(sample));
  EXPECT_NEAR(peak, Amplitude, 2);
  // 600 Hz: 60 cycles in the 4800 samples (0.1 s) at full level.
  int crossings = 0;
  for (size_t i = 1; i < full.size(); ++i) crossings += (full[i - 1] < 0) != (full[i] < 0);
  // Each cycle changes sign twice, 60 * 2 = 120; the phase at the edges can shift that by one.
  EXPECT_NEAR(crossings, 120, 1);
}

TEST(ToneSynthTest, KeyUpDuringTheRiseFallsFromWhereItIs) {
  ToneSynth synth(48000);
  synth.Set(700);
  Render(synth, 60);  // a quarter of the rise
  // 60 of 240 steps up need only 60 steps down, not a whole ramp.
  synth.Set(0);
  Render(synth, 60);
  EXPECT_TRUE(synth.Silent());
}

}  // namespace
