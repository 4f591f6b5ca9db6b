// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/speaker_timer.h"

#include <gtest/gtest.h>

#include <vector>

using namespace pit8254;

namespace {

struct RecordingTone : SideTone {
  void Change(const ToneChange& change) override { Changes.push_back(change); }
  std::vector<ToneChange> Changes;
};

class SpeakerTimerTest : public testing::Test {
 protected:
  SpeakerTimerTest() {
    speaker.ConnectSideTone(&tone);
    tone.Changes.clear();
  }
  // The PC speaker routines' tone on: gates on, B6h, divisor low and high byte.
  void ToneOn(uint16_t divisor) {
    if ((speaker.Read(SystemControlPort) & 3) == 0) {
      speaker.Write(SystemControlPort, speaker.Read(SystemControlPort) | 3);
      speaker.Write(PitControlPort, 0xB6);
    }
    speaker.Write(PitChannel2Port, static_cast<uint8_t>(divisor));
    speaker.Write(PitChannel2Port, static_cast<uint8_t>(divisor >> 8));
  }
  void ToneOff() { speaker.Write(SystemControlPort, speaker.Read(SystemControlPort) & 0xFC); }

  Timeline timeline;
  RecordingTone tone;
  SpeakerTimer speaker{timeline};
};

TEST_F(SpeakerTimerTest, SoundsAtTimerClockOverDivisorWhileBothGatesAreOn) {
  timeline.MarkStart(0);
  timeline.Now = 1000;
  ToneOn(1988);  // 600 Hz
  timeline.Now = 2000;
  for (int tick = 0; tick < 5; ++tick) ToneOn(1988);  // rewrites of the same divisor are not news
  timeline.Now = 3000;
  ToneOff();
  timeline.Now = 4000;
  ToneOff();
  ASSERT_FALSE(tone.Changes.empty());
  // Switching the gates on comes before the divisor: the last change at 1000 is what sounds.
  EXPECT_EQ(tone.Changes.back().TimelineNs, 3000);
  EXPECT_EQ(tone.Changes.back().Hz, 0.0);
  ASSERT_GE(tone.Changes.size(), 2u);
  const ToneChange& on = tone.Changes[tone.Changes.size() - 2];
  EXPECT_EQ(on.TimelineNs, 1000);
  EXPECT_DOUBLE_EQ(on.Hz, 1193180.0 / 1988);
  for (const ToneChange& change : tone.Changes) {
    EXPECT_TRUE(change.TimelineNs == 1000 || change.TimelineNs == 3000) << change.TimelineNs;
  }
}

TEST_F(SpeakerTimerTest, NewDivisorTakesEffectAfterBothBytesAndOnlyChangesAreReported) {
  ToneOn(1988);
  tone.Changes.clear();
  speaker.Write(PitChannel2Port, 0x00);  // low byte alone Changes nothing
  EXPECT_TRUE(tone.Changes.empty());
  speaker.Write(PitChannel2Port, 0x04);
  ASSERT_EQ(tone.Changes.size(), 1u);
  EXPECT_DOUBLE_EQ(tone.Changes[0].Hz, 1193180.0 / 0x400);
  // One gate alone is silence, and a divisor written while silent is not a sound.
  speaker.Write(SystemControlPort, Port61Gate2);
  speaker.Write(PitChannel2Port, 0x10);
  speaker.Write(PitChannel2Port, 0x00);
  ASSERT_EQ(tone.Changes.size(), 2u);
  EXPECT_EQ(tone.Changes[1].Hz, 0.0);
}

TEST_F(SpeakerTimerTest, ToneOffKeepsTheOtherBitsOfPort61h) {
  speaker.Write(SystemControlPort, 0x0C | Port61Gate2 | Port61Speaker);
  ToneOff();
  EXPECT_EQ(speaker.Read(SystemControlPort), 0x0C);
}

}  // namespace
