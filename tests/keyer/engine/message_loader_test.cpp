// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/engine/message_loader.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tick_harness.h"

namespace {

// The keyer's texts carry their length separately and have no terminating zero, so the length must
// be passed in.
std::string AsString(const uint8_t* chars, int length) {
  return std::string(reinterpret_cast<const char*>(chars), static_cast<size_t>(length));
}

// Leading spaces, one sign and a "$" for hex are accepted, in that order; anything after the
// digits, even a space, makes the text unreadable. Hex may fill 32 bits, so "$FFFFFFFF" is -1,
// while decimal must fit int32_t. Since unreadable text gives 0, the result cannot be told from a
// real "0".
TEST(ReadBeaconNumber, ReadsSignedDecimalAndHexOrGivesZero) {
  const struct {
    std::string Text;
    int32_t Value;
  } cases[] = {
      {"10", 10},
      {"   10", 10},
      {"0010", 10},
      {"+7", 7},
      {"-5", -5},
      {" -5", -5},
      {"$10", 16},
      {"$ff", 255},
      {"$7FFFFFFF", INT32_MAX},
      {"$FFFFFFFF", -1},
      {"-$10", -16},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      // Unreadable: all give 0.
      {"2147483648", 0},
      {"-2147483649", 0},
      {"99999999999999999999", 0},
      {"$100000000", 0},
      {"", 0},
      {" ", 0},
      {"-", 0},
      {"$", 0},
      {"X", 0},
      {"5@6", 0},
      {"5 ", 0},
      {"1$", 0},
      {"$G", 0},
      {"- 5", 0},
  };
  for (const auto& example : cases) {
    // The text is passed as pointer and length, so the empty case is a length of 0 and no
    // terminator is relied on.
    EXPECT_EQ(ReadBeaconNumber(reinterpret_cast<const uint8_t*>(example.Text.data()),
                               static_cast<int>(example.Text.size())),
              example.Value)
        << "\"" << example.Text << "\"";
  }
}

// Loads a text as step 8 does when its lead is over.
KeyerState Loaded(const std::string& text) {
  KeyerState state;
  ApplyInstallSettings(state, InstallSettings{});
  state.InputText.Length = static_cast<uint8_t>(text.size());
  // The bound of 80 is the capacity of InputText and keeps a longer test text from writing past
  // Chars. The length byte set above is not limited in the same way.
  for (size_t index = 0; index < text.size() && index < 80; ++index) {
    state.InputText.Chars[index] = static_cast<uint8_t>(text[index]);
  }
  // By the time the tick loads a message, the pending flag is down and the position is already 1.
  // Setting both here lets the tests see which of them LoadMessage changes.
  state.LoadPending = 0;
  state.ElementIndex = 1;
  LoadMessage(state);
  return state;
}

TEST(LoadMessage, SplitsOffTheBeaconPause) {
  const struct {
    std::string Text;
    std::string Sent;
    bool Beacon;
    // The pause is the number times 1924 ticks: "@10" gives 19240. Without "@" the 100 from
    // installation stays. For the largest case, 1116233 * 1924 = 2147632292 is past INT32_MAX and
    // becomes -2147335004.
    int32_t Ticks;
  } cases[] = {
      {"CQ TEST", "CQ TEST", false, 100},
      {"CQ TEST   ", "CQ TEST", false, 100},
      {"VVV@10", "VVV", true, 19240},
      {"VVV @10", "VVV", true, 19240},
      {"VVV@ 10", "VVV", true, 19240},
      {"VVV@10   ", "VVV", true, 19240},
      {"VVV@0", "VVV", true, 0},
      {"VVV@", "VVV", true, 0},
      {"VVV@X", "VVV", true, 0},
      {"VVV@5@6", "VVV", true, 0},
      {"VVV@-5", "VVV", true, -9620},
      {"VVV@35", "VVV", true, 67340},
      {"VVV@$10", "VVV", true, 16 * 1924},
      // The product keeps its low 32 bits.
      {"VVV@1116233", "VVV", true, static_cast<int32_t>(1116233u * 1924u)},
      {"@5", "", true, 9620},
  };
  for (const auto& example : cases) {
    const KeyerState state = Loaded(example.Text);
    EXPECT_EQ(AsString(state.SendText.Chars, state.SendText.Length), example.Sent) << example.Text;
    // The "@" alone decides whether the message repeats; an unreadable or zero pause still makes
    // it a beacon.
    EXPECT_EQ(state.RepeatOn, example.Beacon ? 1 : 0) << example.Text;
    EXPECT_EQ(state.RepeatTicks, example.Ticks) << example.Text;
    // Loading sets the length of the pause but does not start counting it, because the list has to
    // be sent first.
    EXPECT_EQ(state.RepeatCount, 0);
  }
}

TEST(LoadMessage, EncodesTheTextAndLeavesThePositionToTheTick) {
  const KeyerState state = Loaded("ET @3");
  EXPECT_EQ(state.ElementList[0], 6);  // E and T, the space before "@" trimmed
  EXPECT_EQ(state.ElementIndex, 1);
  // WorkText keeps the input as typed, with the space and the pause that SendText drops.
  EXPECT_EQ(AsString(state.WorkText.Chars, state.WorkText.Length), "ET @3");
}

TEST(LoadMessage, AnEmptyTextSendsNothing) {
  for (const std::string text : {"    ", "@5", " @", ""}) {
    KeyerState state = Loaded("ETE");  // a list left from an earlier message
    // Only the new characters are overwritten, so "ETE" partly remains in the buffer behind them.
    // The length byte has to decide what is read; for "" the old characters are still there in
    // full.
    state.InputText.Length = static_cast<uint8_t>(text.size());
    for (size_t index = 0; index < text.size(); ++index) {
      state.InputText.Chars[index] = static_cast<uint8_t>(text[index]);
    }
    // Both start nonzero so that the resets below are visible. Unlike a text with something to
    // send, an empty one must move the position back to 0, and the old count in entry 0 must go
    // too, or the earlier message would be sent again.
    state.LoadPending = 1;
    state.ElementIndex = 1;
    LoadMessage(state);
    EXPECT_EQ(state.ElementList[0], 0) << "\"" << text << "\"";
    EXPECT_EQ(state.LoadPending, 0);
    EXPECT_EQ(state.ElementIndex, 0);
  }
}

TEST(LoadMessage, ReadsAtMostEightyCharacters) {
  KeyerState state;
  state.InputText.Length = 200;  // a length byte past the text's capacity
  for (uint8_t& character : state.InputText.Chars) {
    character = 'E';
  }
  LoadMessage(state);
  EXPECT_EQ(state.WorkText.Length, 80);
  EXPECT_EQ(state.SendText.Length, 80);
  // Each E takes three entries, the dot, the gap and the character pause, so 80 characters give 80
  // * 3 = 240.
  EXPECT_EQ(state.ElementList[0], 240);
}

// Beacon cycles, tick by tick, with the defaults (PTT lead 100 ticks, a unit 16 ticks). "E" is
// keyed from tick 101 to 176 and its pass ends (PTT released) in tick 497.

TEST(Beacon, PositivePauseHoldsPttOffThenRunsTheLeadAgain) {
  // The pass ends in tick 497 and the pause is 10 * 1924 = 19240 ticks, so the beacon fires in
  // tick 497 + 19241 = 19738. After the lead, the dot starts in tick 19838, two ticks before a
  // unit boundary, and ends with the fifth boundary at 19904 = 16 * 1244. That is why it lasts 67
  // ticks and not 76.
  TickHarness harness;
  harness.SendText("E@10");
  harness.RunTo(19905);
  // PTT off for 19241 ticks, from the tick that ended the pass to the firing tick.
  EXPECT_EQ(harness.LineRuns(1, 19905), (std::vector<TickRun>{{McrPtt, 1, 100},
                                                              {McrKey, 101, 176},
                                                              {McrPtt, 177, 496},
                                                              {McrOff, 497, 19737},
                                                              {McrPtt, 19738, 19837},
                                                              {McrKey, 19838, 19904},
                                                              {McrPtt, 19905, 19905}}));
  EXPECT_EQ(harness.State.RepeatOn, 1);
}

TEST(Beacon, PauseLongerThan65535Ticks) {
  // 35 * 1924 = 67340. Cut to 16 bits the pause would be 1804 ticks and PTT would come back far
  // too early; in full, it is off for 67341 ticks and returns in tick 497 + 67341 = 67838.
  TickHarness harness;
  harness.SendText("E@35");
  harness.RunTo(67938);
  EXPECT_EQ(
      harness.LineRuns(497, 67938),
      (std::vector<TickRun>{{McrOff, 497, 67837}, {McrPtt, 67838, 67937}, {McrKey, 67938, 67938}}));
}

TEST(Beacon, ZeroOrUnreadablePauseRepeatsWithPttHeld) {
  for (const char* text : {"E@0", "E@", "E@X"}) {
    TickHarness harness;
    harness.SendText(text);
    // The pass still ends in tick 497, but PTT is not dropped there. The new lead takes ticks 498
    // to 597, and the dot follows in 598.
    harness.RunTo(1000);
    // Key up for the gap and pause of "E" plus the 100-tick lead.
    EXPECT_EQ(harness.LineRuns(1, 1000), (std::vector<TickRun>{{McrPtt, 1, 100},
                                                               {McrKey, 101, 176},
                                                               {McrPtt, 177, 597},
                                                               {McrKey, 598, 672},
                                                               {McrPtt, 673, 1000}}))
        << text;
  }
}

TEST(Beacon, NegativePauseDropsPttForOneTick) {
  // A pause of -9620 ticks has already run out when it is first looked at, so the beacon fires in
  // the tick after the pass ends. One cycle then takes 993 - 497 = 496 ticks, which is 31 whole
  // units, so the dots keep the same length of 75 ticks.
  TickHarness harness;
  harness.SendText("E@-5");
  harness.RunTo(1200);
  EXPECT_EQ(harness.LineRuns(177, 1200), (std::vector<TickRun>{{McrPtt, 177, 496},
                                                               {McrOff, 497, 497},
                                                               {McrPtt, 498, 597},
                                                               {McrKey, 598, 672},
                                                               {McrPtt, 673, 992},
                                                               {McrOff, 993, 993},
                                                               {McrPtt, 994, 1093},
                                                               {McrKey, 1094, 1168},
                                                               {McrPtt, 1169, 1200}}));
}

TEST(Beacon, BareMarkWithPauseSendsOnlyLeads) {
  TickHarness harness;
  harness.SendText("@5");
  // The pause is 5 * 1924 = 9620 ticks, and the PTT-off run from 9822 to 19442 is one tick longer,
  // as with the other positive pauses.
  harness.RunTo(20000);
  // PTT through the first lead and pause; then every 9621 ticks a lead and nothing keyed.
  EXPECT_EQ(harness.LineRuns(1, 20000), (std::vector<TickRun>{{McrPtt, 1, 9821},
                                                              {McrOff, 9822, 19442},
                                                              {McrPtt, 19443, 19542},
                                                              {McrOff, 19543, 20000}}));
  EXPECT_EQ(harness.Count(Access::ToneOn), 0);
}

TEST(Beacon, SpacesOnlySendNothingAndLeaveThePttOnThatTheCommandWrote) {
  TickHarness harness;
  harness.SendText("    ");
  harness.RunTo(3000);
  EXPECT_EQ(harness.LineRuns(1, 3000), (std::vector<TickRun>{{McrPtt, 1, 3000}}));
  // The cleared flag proves that the load took place, so PTT stayed on after it and not merely
  // because the text was still waiting.
  EXPECT_EQ(harness.State.LoadPending, 0);
}

TEST(Beacon, NewTextDuringThePauseEndsTheBeacon) {
  TickHarness harness;
  harness.SendText("E@10");
  harness.RunTo(999);
  harness.SendText("T");
  // The run goes well past tick 19738, where the old beacon would have fired, so a pause left
  // running would show up as an extra lead.
  harness.RunTo(25000);
  // The command's McrPtt comes after tick 999; its lead is ticks 1000 to 1099.
  EXPECT_EQ(harness.LineRuns(497, 25000), (std::vector<TickRun>{{McrOff, 497, 998},
                                                                {McrPtt, 999, 1099},
                                                                {McrKey, 1100, 1328},
                                                                {McrPtt, 1329, 1648},
                                                                {McrOff, 1649, 25000}}));
  EXPECT_EQ(harness.State.RepeatOn, 0);
}

// A pause shorter than the lead stands still while the lead runs, so the lead ends and the list
// is sent after it.
TEST(Beacon, PauseShorterThanTheLeadStillSendsTheList) {
  TickHarness harness;
  harness.State.PttDelayTicks = 3000;  // 1.56 s, longer than the 1924-tick pause
  harness.SendText("E@1");
  // PTT is off for 1924 + 1 = 1925 ticks from 3393, and the lead of 3000 ticks then runs from 5318
  // to 8317. If the pause counted during the lead, it would run out again before the lead was
  // over.
  harness.RunTo(8318);
  EXPECT_EQ(harness.LineRuns(1, 8318), (std::vector<TickRun>{{McrPtt, 1, 3000},
                                                             {McrKey, 3001, 3072},
                                                             {McrPtt, 3073, 3392},
                                                             {McrOff, 3393, 5317},
                                                             {McrPtt, 5318, 8317},
                                                             {McrKey, 8318, 8318}}));
}

}  // namespace
