// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/engine/paddle.h"

#include <gtest/gtest.h>

#include "tick_harness.h"

namespace {

// Defaults: PTT lead 100 ticks, hang time 500 ticks, a unit 16 ticks, dot 5, dash 15, gap 5
// units, iambic. Contacts set before tick t are read in tick t.

TEST(Paddle, HeldDotGivesDotsThenPttDropsAfterTheHangTime) {
  TickHarness harness;
  harness.Paddle(DotContact);
  // Tick 300 lies inside the second dot, keyed from 258 to 336. That dot is completed after the
  // release, and no third one follows.
  harness.RunTo(300);
  harness.Paddle(NoContact);
  harness.RunTo(1000);
  // The first dot is cut by the unit phase; then 79-tick dots with 81 ticks key up. PTT drops
  // 501 idle ticks after the last gap, which ended in tick 417.
  EXPECT_EQ(harness.LineRuns(1, 1000), (std::vector<TickRun>{{McrPtt, 1, 99},
                                                             {McrKey, 100, 176},
                                                             {McrPtt, 177, 257},
                                                             {McrKey, 258, 336},
                                                             {McrPtt, 337, 917},
                                                             {McrOff, 918, 1000}}));
  // The sidetone must start and stop in the same ticks as the key line.
  EXPECT_EQ(harness.ToneRuns(250, 340),
            (std::vector<TickRun>{{0, 250, 257}, {500, 258, 336}, {0, 337, 340}}));
  EXPECT_EQ(harness.State.ManualTx, 0);
}

TEST(Paddle, DotTappedForOneTickGivesOneWholeDot) {
  // The contact is closed in tick 1 only, long before the lead ends, so it has to be remembered
  // until the dot can be keyed in tick 100. The gap ends in tick 257, and PTT drops in 257 + 501 =
  // 758.
  TickHarness harness;
  harness.Paddle(DotContact);
  harness.RunTo(1);
  harness.Paddle(NoContact);
  harness.RunTo(800);
  EXPECT_EQ(harness.LineRuns(1, 800),
            (std::vector<TickRun>{
                {McrPtt, 1, 99}, {McrKey, 100, 176}, {McrPtt, 177, 757}, {McrOff, 758, 800}}));
}

TEST(Paddle, HeldDashGivesDashesAndOneTickOfContactGivesOneWholeDash) {
  const struct {
    const char* Name;
    // The contact is closed from tick 1 through this tick. Tick 700 lies in the second gap, from
    // 657 to 737, and PTT drops 501 ticks after that gap, in 1238.
    int LastClosedTick;
    std::vector<TickRun> Runs;
  } cases[] = {
      // Released in the second gap, whose end clears what was latched during it: two dashes,
      // the second 239 ticks long after 81 ticks key up.
      {"held",
       700,
       {{McrPtt, 1, 99},
        {McrKey, 100, 336},
        {McrPtt, 337, 417},
        {McrKey, 418, 656},
        {McrPtt, 657, 1237},
        {McrOff, 1238, 1300}}},
      {"tapped", 1, {{McrPtt, 1, 99}, {McrKey, 100, 336}, {McrPtt, 337, 917}, {McrOff, 918, 1300}}},
  };
  for (const auto& example : cases) {
    TickHarness harness;
    harness.Paddle(DashContact);
    harness.RunTo(example.LastClosedTick);
    harness.Paddle(NoContact);
    harness.RunTo(1300);
    EXPECT_EQ(harness.LineRuns(1, 1300), example.Runs) << example.Name;
  }
}

TEST(Paddle, SqueezeAlternatesInIambicModeAndGivesDashesInSingleLever) {
  const struct {
    const char* Name;
    bool Iambic;
    // The first tick decides the opening element. With both contacts closed a dash comes first; a
    // lone dot contact gets its dot in before the squeeze takes over, even in single-lever mode,
    // where dashes follow from then on.
    Contacts FirstTick;
    int LastTick;  // in a gap, so no element is cut short
    const char* Keyed;
  } cases[] = {
      {"iambic, both together", true, BothContacts, 1000, "-.-."},
      {"iambic, dot first", true, DotContact, 1000, ".-.-"},
      {"single lever, both together", false, BothContacts, 1300, "----"},
      {"single lever, dot first", false, DotContact, 1200, ".---"},
  };
  for (const auto& example : cases) {
    TickHarness harness;
    harness.State.IambicOn = example.Iambic ? 1 : 0;
    harness.Paddle(example.FirstTick);
    // One tick with the first contact alone is enough, since it is remembered through the lead.
    // For the rows that start with both contacts, the second call changes nothing.
    harness.RunTo(1);
    harness.Paddle(BothContacts);
    harness.RunTo(example.LastTick);
    EXPECT_EQ(harness.Keyed(1, harness.Tick), example.Keyed) << example.Name;
  }
}

TEST(Paddle, SqueezeKeepsEveryElementAndGapAtItsLength) {
  // After the first dash, which the unit phase shortens to 237 ticks, dashes last 239 ticks, dots
  // 79 and gaps 81. A dash with its gap thus takes 320 ticks, or 20 units, and a dot with its gap
  // 160, or 10 units, so the rhythm does not drift.
  TickHarness harness;
  harness.Paddle(BothContacts);
  harness.RunTo(1000);
  EXPECT_EQ(harness.LineRuns(1, 1000), (std::vector<TickRun>{{McrPtt, 1, 99},
                                                             {McrKey, 100, 336},
                                                             {McrPtt, 337, 417},
                                                             {McrKey, 418, 496},
                                                             {McrPtt, 497, 577},
                                                             {McrKey, 578, 816},
                                                             {McrPtt, 817, 897},
                                                             {McrKey, 898, 976},
                                                             {McrPtt, 977, 1000}}));
}

TEST(Paddle, DotCountsOnlyInTheSecondHalfOfADash) {
  // The dash is keyed from tick 100 to 336; its unit count passes 7 in tick 224.
  const struct {
    // The rows sit on both sides of the limits: 224 is the last tick in which a dot is ignored and
    // 225 the first in which it counts. 336 is the dash's last keyed tick, and 337, the first with
    // the key up, still counts.
    int DotTick;
    const char* Keyed;
  } cases[] = {
      {100, "-"}, {150, "-"}, {224, "-"}, {225, "-."}, {336, "-."}, {337, "-."},
  };
  for (const auto& example : cases) {
    TickHarness harness;
    harness.Paddle(DashContact);
    harness.RunTo(1);
    harness.Paddle(NoContact);
    // Stopping one tick early makes the contact closed in DotTick and in no other tick, because a
    // contact is read in the tick after it is set.
    harness.RunTo(example.DotTick - 1);
    harness.Paddle(DotContact);
    harness.RunTo(example.DotTick);
    harness.Paddle(NoContact);
    harness.RunTo(800);
    EXPECT_EQ(harness.Keyed(1, 800), example.Keyed) << "dot tapped in tick " << example.DotTick;
  }
}

TEST(Paddle, DashAnyTimeDuringADotAddsADash) {
  // The dot is keyed from tick 100 to 176. Its first and last ticks and the one after it are
  // tried, because a dash has no half-way limit like the one for a dot during a dash.
  for (int dashTick : {100, 150, 176, 177}) {
    TickHarness harness;
    harness.Paddle(DotContact);
    harness.RunTo(1);
    harness.Paddle(NoContact);
    harness.RunTo(dashTick - 1);
    harness.Paddle(DashContact);
    harness.RunTo(dashTick);
    harness.Paddle(NoContact);
    harness.RunTo(800);
    EXPECT_EQ(harness.Keyed(1, 800), ".-") << "dash tapped in tick " << dashTick;
  }
}

TEST(Paddle, ContactAtPositionTwoBreaksInAndKeysAtOnce) {
  TickHarness harness;
  // The second E would be keyed from tick 498. It is missing from the runs below, so the break-in
  // drops the rest of the message. PTT is already on, which is why the paddle's dot needs no lead.
  harness.SendText("EE");
  harness.RunTo(199);  // the message is in the gap after its first dot
  harness.Paddle(DotContact);
  harness.RunTo(200);
  harness.Paddle(NoContact);
  harness.RunTo(1000);
  EXPECT_EQ(harness.LineRuns(1, 1000), (std::vector<TickRun>{{McrPtt, 1, 100},
                                                             {McrKey, 101, 176},
                                                             {McrPtt, 177, 199},
                                                             {McrKey, 200, 272},
                                                             {McrPtt, 273, 853},
                                                             {McrOff, 854, 1000}}));
  // Within the tick, the message's output is ended first, with the line back at PTT and the tone
  // off, and only then is the paddle's dot keyed. 3FCh is the UART base 0x3F8 plus 4, the modem
  // control register.
  const std::vector<std::string> breakIn = Describe(harness.Io.InTick(200));
  EXPECT_EQ(std::vector<std::string>(breakIn.begin() + 5, breakIn.begin() + 7),
            (std::vector<std::string>{"out 3FCh,0Ah", "tone off"}));
  // Position 0 means that no message is being sent, so nothing resumes after the paddle stops.
  EXPECT_EQ(harness.State.ElementIndex, 0);
}

TEST(Paddle, ContactDuringABeaconPauseEndsTheBeaconWithoutALead) {
  TickHarness harness;
  harness.SendText("E@10");
  // Tick 999 is inside the pause, which would last until tick 19737. PTT is off here, yet the dot
  // is keyed in tick 1000 without a lead.
  harness.RunTo(999);
  harness.Paddle(DotContact);
  harness.RunTo(1000);
  harness.Paddle(NoContact);
  // Running past tick 19738, where the beacon would have fired, shows that the pause was cancelled
  // and not just delayed.
  harness.RunTo(25000);
  EXPECT_EQ(
      harness.LineRuns(497, 25000),
      (std::vector<TickRun>{
          {McrOff, 497, 999}, {McrKey, 1000, 1072}, {McrPtt, 1073, 1653}, {McrOff, 1654, 25000}}));
  EXPECT_EQ(harness.State.RepeatOn, 0);
}

TEST(Paddle, ContactDuringABeaconLeadEndsTheBeaconForGood) {
  TickHarness harness;
  harness.SendText("E@10");
  harness.RunTo(19749);  // the pause ends in tick 19738; its lead runs
  harness.Paddle(DotContact);
  harness.RunTo(19750);
  harness.Paddle(NoContact);
  // The end lies more than two pauses of 19240 ticks after the contact, so a beacon that was still
  // alive would show in the last run.
  harness.RunTo(60000);
  // One paddle dot, the hang time, PTT off: the beacon's text is not loaded again after the lead.
  EXPECT_EQ(harness.LineRuns(19738, 60000), (std::vector<TickRun>{{McrPtt, 19738, 19749},
                                                                  {McrKey, 19750, 19824},
                                                                  {McrPtt, 19825, 20405},
                                                                  {McrOff, 20406, 60000}}));
  EXPECT_EQ(harness.State.RepeatOn, 0);
  // Clearing RepeatOn alone would not be enough: a load still pending from the interrupted lead
  // would send the text once more.
  EXPECT_EQ(harness.State.LoadPending, 0);
}

TEST(Paddle, NoBreakInAtPositionOneThePaddlePlaysThereAndTheMessageGoesOn) {
  TickHarness harness;
  harness.SendText("T");
  harness.RunTo(101);  // the message's dash is keyed from tick 101
  harness.Paddle(DashContact);
  // Tick 450 is inside the paddle's dash, keyed from 418 to 656, so the release leaves that dash
  // whole and adds no second one.
  harness.RunTo(450);
  harness.Paddle(NoContact);
  harness.RunTo(700);
  // In tick 700 the paddle's gap is running and the message still stands at its first element. The
  // paddle does not advance it, so its dash is keyed again from tick 738.
  EXPECT_EQ(harness.State.ElementIndex, 1);
  harness.RunTo(1400);
  // The paddle lead ends in tick 201 inside the message's dash; that dash, one paddle dash, then
  // the message's dash again from position 1.
  EXPECT_EQ(harness.LineRuns(1, 1400), (std::vector<TickRun>{{McrPtt, 1, 100},
                                                             {McrKey, 101, 336},
                                                             {McrPtt, 337, 417},
                                                             {McrKey, 418, 656},
                                                             {McrPtt, 657, 737},
                                                             {McrKey, 738, 976},
                                                             {McrPtt, 977, 1296},
                                                             {McrOff, 1297, 1400}}));
}

TEST(Paddle, ShortLeadKeysInTheFirstTickOfTheContact) {
  // The tick in which the contact closes already counts toward the lead, so a lead of 0 and one of
  // 1 both key in tick 1. In the same way, a lead of 100 keys in tick 100, whereas a message keys
  // in 101. Starting with the unit phase at 0, the dot gets its full 5 * 16 = 80 ticks.
  for (int16_t lead : {0, 1}) {
    TickHarness harness;
    harness.State.PttDelayTicks = lead;
    harness.Paddle(DotContact);
    harness.RunTo(1);
    harness.Paddle(NoContact);
    harness.RunTo(90);
    EXPECT_EQ(harness.LineRuns(1, 90), (std::vector<TickRun>{{McrKey, 1, 80}, {McrPtt, 81, 90}}))
        << "lead " << lead;
  }
}

TEST(Paddle, HangTimeOfZeroDropsPttInTheFirstIdleTick) {
  TickHarness harness;
  // PTT drops one tick more than the hang time after the gap ends. The gap ends in tick 257, so a
  // hang time of 0 gives tick 258, where the default of 500 would give 758.
  harness.State.VoxDelayTicks = 0;
  harness.Paddle(DotContact);
  harness.RunTo(1);
  harness.Paddle(NoContact);
  harness.RunTo(300);
  EXPECT_EQ(harness.LineRuns(177, 300),
            (std::vector<TickRun>{{McrPtt, 177, 257}, {McrOff, 258, 300}}));
}

TEST(Paddle, ContactWithinTheHangTimeKeysAtOnce) {
  TickHarness harness;
  harness.Paddle(DotContact);
  harness.RunTo(1);
  harness.Paddle(NoContact);
  // Only 199 ticks of the 500-tick hang time have passed, so PTT is still on and the next contact
  // keys in tick 457 without a lead. That dot ends with the fifth unit boundary, at 528 = 16 * 33,
  // and so lasts 72 ticks.
  harness.RunTo(456);  // the gap ended in tick 257
  harness.Paddle(DotContact);
  harness.RunTo(457);
  harness.Paddle(NoContact);
  harness.RunTo(600);
  EXPECT_EQ(harness.LineRuns(177, 600),
            (std::vector<TickRun>{{McrPtt, 177, 456}, {McrKey, 457, 528}, {McrPtt, 529, 600}}));
}

}  // namespace
