// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/engine/keyer_tick.h"

#include <gtest/gtest.h>

#include "tick_harness.h"

namespace {

// Defaults unless a test says otherwise: a unit is 16 ticks, a dot 5 units, a dash 15, the gap
// 5, the character pause 15, the PTT lead 100 ticks, the monitor on at 500 Hz. The send-text
// command comes before tick 1, with TickCount 0.

TEST(KeyerTick, SendsE) {
  TickHarness harness;
  harness.SendText("E");
  harness.RunTo(600);
  // The dot is cut by the unit phase to 76 ticks; PTT is released 320 ticks after it.
  EXPECT_EQ(harness.LineRuns(1, 600),
            (std::vector<TickRun>{
                {McrPtt, 1, 100}, {McrKey, 101, 176}, {McrPtt, 177, 496}, {McrOff, 497, 600}}));
  EXPECT_EQ(harness.ToneRuns(1, 600),
            (std::vector<TickRun>{{0, 1, 100}, {500, 101, 176}, {0, 177, 600}}));
  EXPECT_EQ(harness.State.ElementIndex, 0);
}

TEST(KeyerTick, SecondDotOfEEIsKeyedFor79TicksAfter321KeyUp) {
  TickHarness harness;
  harness.SendText("EE");
  harness.RunTo(1000);
  EXPECT_EQ(harness.LineRuns(1, 1000), (std::vector<TickRun>{{McrPtt, 1, 100},
                                                             {McrKey, 101, 176},
                                                             {McrPtt, 177, 497},
                                                             {McrKey, 498, 576},
                                                             {McrPtt, 577, 896},
                                                             {McrOff, 897, 1000}}));
}

TEST(KeyerTick, DashOfAIsKeyedFor239TicksAfterAn81TickGap) {
  TickHarness harness;
  harness.SendText("A");
  harness.RunTo(900);
  EXPECT_EQ(harness.LineRuns(1, 900), (std::vector<TickRun>{{McrPtt, 1, 100},
                                                            {McrKey, 101, 176},
                                                            {McrPtt, 177, 257},
                                                            {McrKey, 258, 496},
                                                            {McrPtt, 497, 816},
                                                            {McrOff, 817, 900}}));
}

TEST(KeyerTick, LeadOfZeroKeysInTheFirstTick) {
  for (int16_t lead : {0, -5}) {
    TickHarness harness;
    harness.State.PttDelayTicks = lead;
    harness.SendText("E");
    harness.RunTo(81);
    EXPECT_EQ(harness.LineRuns(1, 81), (std::vector<TickRun>{{McrKey, 1, 80}, {McrPtt, 81, 81}}))
        << "lead " << lead;
  }
}

TEST(KeyerTick, DivisorOneMakesEveryTickAUnit) {
  TickHarness harness;
  harness.State.SpeedDivisor = 1;
  harness.SendText("EE");
  harness.RunTo(200);
  // Element ends 5, 5, 15 and 5 ticks apart; the second dot begins in the tick the pause ends.
  EXPECT_EQ(harness.LineRuns(1, 200), (std::vector<TickRun>{{McrPtt, 1, 100},
                                                            {McrKey, 101, 105},
                                                            {McrPtt, 106, 126},
                                                            {McrKey, 127, 130},
                                                            {McrPtt, 131, 150},
                                                            {McrOff, 151, 200}}));
}

TEST(KeyerTick, TickCountWrapsToZeroAndCountsAUnitThere) {
  TickHarness harness;
  harness.State.PttDelayTicks = 0;
  harness.State.TickCount = TickCountLimit - 4;
  harness.SendText("T");
  harness.RunTo(4);
  EXPECT_EQ(harness.State.TickCount, TickCountLimit);
  EXPECT_EQ(harness.State.UnitCount, 0);
  harness.RunTo(5);
  EXPECT_EQ(harness.State.TickCount, 0);
  EXPECT_EQ(harness.State.UnitCount, 1);
  // The unit in progress ended early: the dash ends after the boundary at count 224.
  harness.RunTo(230);
  EXPECT_EQ(harness.LineRuns(1, 230), (std::vector<TickRun>{{McrKey, 1, 229}, {McrPtt, 230, 230}}));
}

TEST(KeyerTick, UnitLengthChangedMidElementTakesEffectAtTheNextTick) {
  const struct {
    uint8_t DashUnits;
    int LastKeyed;
  } cases[] = {
      {3, 100},   // already past: ends in the next tick
      {7, 112},   // ends after the seventh boundary
      {20, 320},  // lengthened
  };
  for (const auto& example : cases) {
    TickHarness harness;
    harness.State.PttDelayTicks = 0;
    harness.SendText("T");
    harness.RunTo(100);  // six units into the dash
    harness.State.DashUnits = example.DashUnits;
    harness.RunTo(example.LastKeyed + 1);
    EXPECT_EQ(harness.LineRuns(1, example.LastKeyed + 1),
              (std::vector<TickRun>{{McrKey, 1, example.LastKeyed},
                                    {McrPtt, example.LastKeyed + 1, example.LastKeyed + 1}}))
        << "dash of " << int{example.DashUnits} << " units";
  }
}

TEST(KeyerTick, MonitorOffNeverSoundsButSilencesAtEveryElementEnd) {
  TickHarness harness;
  harness.State.MonitorOn = 0;
  harness.SendText("AT");
  harness.RunTo(2000);
  EXPECT_EQ(harness.Keyed(1, 2000), ".--");
  EXPECT_EQ(harness.Count(Access::ToneOn), 0);
  EXPECT_EQ(harness.Count(Access::ToneOff), 3);
}

TEST(KeyerTick, MonitorRewritesTheToneInEveryKeyedTick) {
  TickHarness harness;
  harness.SendText("E");
  harness.RunTo(600);
  // 76 keyed ticks, and the tick that ends the dot sounds it once more before silencing it.
  EXPECT_EQ(harness.Count(Access::ToneOn), 77);
  EXPECT_EQ(Describe(harness.Io.InTick(177))[5], "tone on 500");
  EXPECT_EQ(Describe(harness.Io.InTick(177))[7], "tone off");
}

TEST(KeyerTick, EndOfListReleasesPttUnlessABeaconRepeatsAtOnce) {
  const struct {
    uint8_t RepeatOn;
    int32_t RepeatTicks;
    int Lines;
  } cases[] = {
      {0, 0, McrOff}, {0, 100, McrOff}, {1, 100, McrOff}, {1, -1, McrOff}, {1, 0, McrPtt},
  };
  for (const auto& example : cases) {
    TickHarness harness;
    harness.SendText("E");
    harness.RunTo(101);  // loaded; now make it a repeat of the same list
    harness.State.RepeatOn = example.RepeatOn;
    harness.State.RepeatTicks = example.RepeatTicks;
    harness.RunTo(497);
    EXPECT_EQ(harness.LineRuns(497, 497), (std::vector<TickRun>{{example.Lines, 497, 497}}))
        << "RepeatOn " << int{example.RepeatOn} << ", RepeatTicks " << example.RepeatTicks;
    EXPECT_EQ(harness.State.ElementIndex, 0);
  }
}

TEST(KeyerTick, WordSpaceKeepsTheKeyUpFor50Units) {
  TickHarness harness;
  harness.State.PttDelayTicks = 0;
  harness.State.SpeedDivisor = 1;
  harness.SendText("E E");
  harness.RunTo(200);
  EXPECT_EQ(
      harness.LineRuns(1, 200),
      (std::vector<TickRun>{
          {McrKey, 1, 5}, {McrPtt, 6, 56}, {McrKey, 57, 60}, {McrPtt, 61, 80}, {McrOff, 81, 200}}));
}

}  // namespace
