// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/shell/command_interface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "keyer/engine/keyer_tick.h"
#include "protocol/keyer_protocol.h"
#include "shell_fakes.h"

namespace {

// Where the text record lies for the caller; command 5 takes the segment in BX and the offset in
// CX.
constexpr FarPointer TextAt{0x1234, 0x0010};

// A keyer as installation leaves it on COM1, with the engine's tick driven by hand.
class Keyer : public ::testing::Test {
 protected:
  Keyer() { ApplyInstallSettings(state, InstallSettings{}); }

  // Issues one call with AH = 30h; every other register carries a value of its own, so a test
  // sees any that the handler changes.
  Registers Command(uint8_t command, uint16_t argument = 0, FakeCall* call = nullptr) {
    // The handler changes regs in place and the changed copy is returned. A test that wants to see
    // the console text or whether the call was handed on passes a FakeCall of its own; otherwise a
    // local one serves and is dropped.
    Registers regs = Caller(command, argument);
    FakeCall local(&ports);
    CommandHandler(regs, call ? *call : local, state, devices, noPrevious);
    return regs;
  }

  static Registers Caller(uint8_t command, uint16_t argument) {
    Registers regs{0, argument, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888, 0x9999, 0x0A47};
    regs.SetAh(KeyerFunction);
    regs.SetAl(command);
    return regs;
  }

  // Command 5 with a record whose length byte is length and whose characters are text, the rest
  // of the 80 bytes filled with fill.
  Registers PassText(const std::string& text, int length = -1, uint8_t fill = 0) {
    // One length byte and 80 characters. A length of -1 stands for the size of the text; giving it
    // apart lets a test send characters under a length of 0. The text must not exceed 80
    // characters, or the copy below would run past the record.
    std::vector<uint8_t> record(81, fill);
    record[0] = static_cast<uint8_t>(length < 0 ? text.size() : length);
    std::memcpy(record.data() + 1, text.data(), text.size());
    FakeCall call(&ports);
    call.Lend(TextAt, record);
    Registers regs = Caller(CmdPassText, TextAt.Segment);
    regs.Cx = TextAt.Offset;
    CommandHandler(regs, call, state, devices, noPrevious);
    // Kept in the fixture because the call, which records the hold depth at each byte read, ends
    // with this function.
    lastReadDepths = call.ReadDepths;
    return regs;
  }

  void Tick(int count = 1) {
    for (int i = 0; i < count; ++i) {
      KeyerTick(state, ports, speaker);
    }
  }

  // Ticks until done() holds; the number of ticks taken, or -1 past the limit.
  int TickUntil(const std::function<bool()>& done, int limit = 100000) {
    // The tick comes before the check, so the result is at least 1 even when the condition already
    // holds. The count therefore names the tick in which the condition was first seen.
    for (int ticks = 1; ticks <= limit; ++ticks) {
      Tick();
      if (done()) {
        return ticks;
      }
    }
    // Tests use this both ways: a result above 0 says that it happened, and -1 says that it did
    // not happen within the limit.
    return -1;
  }
  int TickUntilMcr(uint8_t value) {
    // Looks at the value now on the line and not for a new write, so waiting for a value that is
    // already there ends after one tick.
    return TickUntil([&] { return ports.Mcr() == value; });
  }

  KeyerState state;
  FakePorts ports;
  FakeSpeaker speaker;
  FakeTimebase timebase;
  // The handler reaches these same fakes through devices, while Tick passes ports and speaker
  // directly; tests then read both effects from one log.
  KeyerDevices devices{ports, speaker, timebase};
  VectorTarget noPrevious;
  std::vector<int> lastReadDepths;
};

// One call of a setting command. Setup changes the installed state beforehand, and Field picks the
// value to compare afterwards.
struct FieldCase {
  uint8_t Command;
  uint16_t Argument;
  std::function<void(KeyerState&)> Setup;  // may be empty
  std::function<int(const KeyerState&)> Field;
  int Expected;
  const char* What;
};

// The field a setting command stores, read as an int.
template <auto Member>
int Read(const KeyerState& s) {
  // Widened to int, so fields of different widths share one table and a tone of FFFFh compares as
  // 65535.
  return s.*Member;
}
constexpr auto Speed = Read<&KeyerState::SpeedDivisor>;
constexpr auto PttDelay = Read<&KeyerState::PttDelayTicks>;
constexpr auto VoxDelay = Read<&KeyerState::VoxDelayTicks>;
constexpr auto Dash = Read<&KeyerState::DashUnits>;
constexpr auto Gap = Read<&KeyerState::GapUnits>;
constexpr auto CharGap = Read<&KeyerState::CharGapUnits>;
constexpr auto Iambic = Read<&KeyerState::IambicOn>;
constexpr auto Monitor = Read<&KeyerState::MonitorOn>;
constexpr auto Paddle = Read<&KeyerState::PaddleOn>;
constexpr auto Tone = Read<&KeyerState::ToneHz>;

auto SpeedAt(int16_t divisor) {
  // The divisor is captured by value because the lambda outlives this call.
  return [divisor](KeyerState& s) { s.SpeedDivisor = divisor; };
}
auto AllOff() {
  // Starts the "on" rows from off, so a 1 afterwards must come from the command.
  return [](KeyerState& s) { s.IambicOn = s.MonitorOn = s.PaddleOn = 0; };
}

TEST_F(Keyer, SettingCommandsStoreTheirConvertedArgumentWithinTheirRanges) {
  // Delays are milliseconds × 1.92 rounded to the nearest tick: 80 gives 153.6, so 154, and 17066
  // gives 32766.72, so 32767, the top of a signed 16-bit field. Ratios come in tenths of a dot and
  // are halved into units, dropping the remainder: 35 gives 17. An ignored speed leaves the
  // installed divisor, 16.
  const FieldCase cases[] = {
      {CmdPresetSpeed, 10, {}, Speed, 16, "below 11 ignored"},
      {CmdPresetSpeed, 11, {}, Speed, 21, "slowest preset"},
      {CmdPresetSpeed, 80, SpeedAt(5), Speed, 16, "the built-in speed"},
      {CmdPresetSpeed, 259, {}, Speed, 1, "fastest preset"},
      {CmdPresetSpeed, 260, {}, Speed, 16, "above 259 ignored"},
      {CmdPresetSpeed, 0xFFFF, {}, Speed, 16, "-1 to a signed reader, ignored"},
      {CmdQrq, 0, {}, Speed, 15, "one step faster"},
      {CmdQrq, 0, SpeedAt(1), Speed, 1, "no faster than 1"},
      {CmdQrs, 0, {}, Speed, 17, "one step slower"},
      {CmdQrs, 0, SpeedAt(199), Speed, 200, "up to 200"},
      {CmdQrs, 0, SpeedAt(200), Speed, 200, "no slower than 200"},
      {CmdPttDelay, 0, {}, PttDelay, 0, "0 ms"},
      {CmdPttDelay, 1, {}, PttDelay, 2, "1 ms rounds up"},
      {CmdPttDelay, 50, {}, PttDelay, 96, "50 ms"},
      {CmdPttDelay, 80, {}, PttDelay, 154, "80 ms"},
      {CmdPttDelay, 999, {}, PttDelay, 1918, "999 ms"},
      {CmdPttDelay, 2000, {}, PttDelay, 3840, "2000 ms"},
      {CmdPttDelay, 17066, {}, PttDelay, 32767, "the longest delay"},
      {CmdVoxDelay, 300, {}, VoxDelay, 576, "300 ms"},
      {CmdVoxDelay, 17066, {}, VoxDelay, 32767, "the longest hang"},
      {CmdDashRatio, 35, {}, Dash, 17, "odd tenths drop the half unit"},
      {CmdDashRatio, 511, {}, Dash, 255, "the largest ratio"},
      {CmdPauseRatio, 0, {}, Gap, 0, "no gap"},
      {CmdPauseRatio, 10, {}, Gap, 5, "one dot"},
      {CmdCharPauseRatio, 36, {}, CharGap, 18, "3.6 dots"},
      {CmdSqueeze, 0, {}, Iambic, 0, "off"},
      {CmdSqueeze, 0x0100, AllOff(), Iambic, 1, "any non-zero BX is on, low byte 0 too"},
      {CmdMonitor, 0, {}, Monitor, 0, "off"},
      {CmdMonitor, 0x8000, AllOff(), Monitor, 1, "on"},
      {CmdPaddle, 0, {}, Paddle, 0, "off"},
      {CmdPaddle, 1, AllOff(), Paddle, 1, "on"},
      {CmdTone, 700, {}, Tone, 700, "a tone"},
      {CmdTone, 0xFFFF, {}, Tone, 65535, "the full 16 bits"},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(std::string("AL=") + std::to_string(c.Command) +
                 " BX=" + std::to_string(c.Argument) + ": " + c.What);
    // The rows share one fixture, so the state is made anew to keep one row's setting out of the
    // next.
    state = KeyerState{};
    ApplyInstallSettings(state, InstallSettings{});
    if (c.Setup) {
      c.Setup(state);
    }
    // The answer differs from the call in AH alone, which becomes 0; AL still holds the command
    // and the other registers keep their values.
    Registers expected = Caller(c.Command, c.Argument);
    expected.SetAh(0);
    EXPECT_EQ(Command(c.Command, c.Argument), expected);
    EXPECT_EQ(c.Field(state), c.Expected);
  }
  // Whatever holds the commands put on the tick have been released again.
  EXPECT_EQ(ports.Depth, 0);
}

TEST_F(Keyer, UnknownCommandsReturnAlAloneAndChangeNothing) {
  for (uint8_t command : {0, 18, 0x30, 0xFF}) {
    SCOPED_TRACE(command);
    const KeyerState before = state;
    FakeCall call(&ports);
    Registers regs = Command(command, 0x1234, &call);
    // Comparing the whole of AX covers both halves: AL as given and AH cleared.
    EXPECT_EQ(regs.Ax, command);
    // Compares the state as a whole, so a field added later is covered without a change here.
    EXPECT_EQ(std::memcmp(&before, &state, sizeof state), 0);
    EXPECT_EQ(call.HandedOn, 0);
  }
  EXPECT_TRUE(ports.Log.empty());
  EXPECT_TRUE(speaker.Calls.empty());
}

TEST_F(Keyer, OtherFunctionsPassThroughUnchangedWithoutAPreviousHandler) {
  // With AH = 30h this would be a preset speed command; AH = 31h must keep it from being taken as
  // one.
  Registers regs = Caller(CmdPresetSpeed, 100);
  regs.SetAh(0x31);
  const Registers before = regs;
  FakeCall call(&ports);
  CommandHandler(regs, call, state, devices, noPrevious);
  EXPECT_EQ(regs, before);
  EXPECT_EQ(call.HandedOn, 0);
  EXPECT_EQ(state.SpeedDivisor, 16);
  EXPECT_TRUE(ports.Log.empty());
}

TEST_F(Keyer, TsrCheckWritesOnTheCallersConsoleAndTimebaseCommandsReachTheTimebase) {
  FakeCall call(&ports);
  Command(CmdTsrCheck, 0, &call);
  // The text goes through the caller's own FakeCall, which is why this command gets one that
  // outlives it.
  EXPECT_EQ(call.Console, "bremt ACTIVE\r\n");
  Command(CmdDeactivate);
  Command(CmdActivate);
  EXPECT_EQ(timebase.Calls, (std::vector<std::string>{"deactivate", "activate"}));
}

TEST_F(Keyer, PttToggleFromIdleKeysPttOnlyThenStopsEverything) {
  Command(CmdPttToggle);
  ASSERT_EQ(ports.WritesTo(0x3FC).size(), 1u);
  EXPECT_EQ(ports.Mcr(), McrPtt);
  EXPECT_TRUE(speaker.Calls.empty());

  Command(CmdPttToggle);
  const auto writes = ports.WritesTo(0x3FC);
  // The log is not emptied between the two toggles, so the first write is the PTT from above and
  // the second is the stop.
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1].Value, McrOff);
  EXPECT_GT(writes[1].Depth, 0) << "the stop branch holds off the tick";
  EXPECT_EQ(speaker.Calls, std::vector<std::string>{"off"});
}

TEST_F(Keyer, PttToggleDuringTheLeadDropsPttAndRestartsTheLeadButKeepsTheText) {
  PassText("E");
  Tick(50);
  Command(CmdPttToggle);
  EXPECT_EQ(ports.Mcr(), McrOff);
  // The lead counter is back at 0 while the load is still pending: the 50 ticks already waited do
  // not count, and the text is still to be sent.
  EXPECT_EQ(state.SendLead, 0);
  EXPECT_TRUE(state.LoadPending);
  // A fresh lead: the dot is keyed in the (PttDelayTicks + 1)-th tick from here.
  EXPECT_EQ(TickUntilMcr(McrKey), 101);
}

TEST_F(Keyer, PttToggleDuringABeaconPauseEndsTheBeacon) {
  PassText("E@1");
  ASSERT_GT(TickUntilMcr(McrKey), 0);
  // The line going off after the key marks the end of the message and the start of the pause.
  ASSERT_GT(TickUntilMcr(McrOff), 0);
  Tick(200);
  ASSERT_TRUE(state.RepeatOn) << "the beacon pause is running";
  const size_t before = ports.WritesTo(0x3FC).size();
  Command(CmdPttToggle);
  EXPECT_FALSE(state.RepeatOn);
  EXPECT_EQ(ports.Mcr(), McrOff);
  Tick(3 * 1924);
  const auto writes = ports.WritesTo(0x3FC);
  // Starts at the writes made by the toggle itself, so a single key or PTT write from there on
  // fails the test.
  for (size_t i = before; i < writes.size(); ++i) {
    EXPECT_EQ(writes[i].Value, McrOff) << "line write " << i << " after the stop";
  }
}

TEST_F(Keyer, PttToggleAfterAPaddleElementLeavesThePaddleIdle) {
  constexpr uint16_t Msr = 0x3FE;
  ports.Value[Msr] = 0x90;  // dot contact closed (DSR low)
  ASSERT_GT(TickUntilMcr(McrKey), 0);
  // The contact opens as soon as the dot is keyed; 90h and B0h differ in bit 20h, which is DSR.
  // One dot is sent and no second one is asked for.
  ports.Value[Msr] = 0xB0;
  ASSERT_GT(TickUntilMcr(McrPtt), 0) << "the gap after the dot";
  Command(CmdPttToggle);
  EXPECT_EQ(ports.Mcr(), McrOff);
  // A run flag or latch left set here could send an element that no contact asked for.
  EXPECT_FALSE(state.ManualTx || state.DotRun || state.DashRun || state.GapRun || state.DotLatch ||
               state.DashLatch);
  EXPECT_EQ(state.PaddleLead, 0);

  // The next contact starts afresh: PTT at once, the dot keyed in the PttDelayTicks-th tick
  // counted from that one, and a whole dot, cut only by the unit phase.
  ports.Value[Msr] = 0x90;
  Tick();
  EXPECT_EQ(ports.Mcr(), McrPtt);
  // The 1 is the tick that raised PTT above, which counts as part of the lead.
  EXPECT_EQ(1 + TickUntilMcr(McrKey), state.PttDelayTicks);
  ports.Value[Msr] = 0xB0;
  const int keyed = TickUntilMcr(McrPtt);
  // The unit count runs on by itself, so the first unit may be as short as one tick while the
  // others last a whole divisor. With 5 units at divisor 16 that is 4 × 16 + 1 = 65 to 80 ticks.
  EXPECT_GE(keyed, (state.DotUnits - 1) * state.SpeedDivisor + 1);
  EXPECT_LE(keyed, state.DotUnits * state.SpeedDivisor);
}

TEST_F(Keyer, PassTextCopiesAllEightyOneBytesUnderOneHold) {
  PassText("ABC", 3, 0x5A);
  EXPECT_EQ(state.InputText.Length, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(state.InputText.Chars), 3), "ABC");
  // The bytes beyond the length are copied too; the fill value shows that they came from the
  // caller's record.
  for (int i = 3; i < 80; ++i) {
    ASSERT_EQ(state.InputText.Chars[i], 0x5A) << "byte " << i + 1 << " of the record";
  }
  ASSERT_EQ(lastReadDepths.size(), 81u);
  for (int depth : lastReadDepths) {
    EXPECT_GT(depth, 0) << "the copy runs with the tick held off";
  }
  const auto writes = ports.WritesTo(0x3FC);
  // Passing a text raises PTT once, and still under the hold, so no tick can run between the copy
  // and the start of the lead.
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].Value, McrPtt);
  EXPECT_GT(writes[0].Depth, 0);
  EXPECT_EQ(ports.Depth, 0);
  EXPECT_TRUE(state.LoadPending);
}

TEST_F(Keyer, AnEmptyTextOnlyOverwritesInputTextAndTheBeaconGoesOn) {
  PassText("E@1");
  ASSERT_GT(TickUntilMcr(McrKey), 0);
  Tick(30);
  const size_t writesBefore = ports.Log.size();
  KeyerState before = state;
  PassText("XYZ", 0, 0x11);
  EXPECT_EQ(state.InputText.Length, 0);
  EXPECT_EQ(state.InputText.Chars[0], 'X');
  EXPECT_EQ(state.InputText.Chars[79], 0x11);
  // Takes over the one part that is meant to change, so the comparison below covers the rest of
  // the state.
  before.InputText = state.InputText;
  EXPECT_EQ(std::memcmp(&before, &state, sizeof state), 0);
  EXPECT_EQ(ports.Log.size(), writesBefore);
  // The beacon still repeats: after the pause it keys again.
  ASSERT_GT(TickUntilMcr(McrOff), 0);
  EXPECT_GT(TickUntilMcr(McrKey), 0);
}

TEST_F(Keyer, AnEmptyTextDuringALeadLeavesTheLeadRunningAndNothingIsSent) {
  PassText("E");
  Tick(50);
  PassText("", 0);
  EXPECT_TRUE(state.LoadPending);
  // The count stands where the first text left it: an empty text neither restarts nor ends the
  // lead.
  EXPECT_EQ(state.SendLead, 50);
  Tick(51);  // the lead is over in the 101st tick after the first text
  // When the lead ends the pending load is carried out, but with the empty text, so no element
  // follows.
  EXPECT_FALSE(state.LoadPending);
  EXPECT_EQ(state.ElementIndex, 0);
  EXPECT_EQ(ports.Mcr(), McrPtt);
  EXPECT_EQ(TickUntilMcr(McrKey), -1) << "the first text was replaced by the empty one";
}

TEST_F(Keyer, ANewTextEndsTheOneBeingSentAndStartsAfterAFreshLead) {
  PassText("EEEEE");
  // Waits until several elements are out, so the new text arrives in the middle of the old one.
  ASSERT_GT(TickUntil([&] { return state.ElementIndex >= 3; }), 0);
  PassText("T");
  EXPECT_EQ(state.ElementIndex, 0);
  EXPECT_EQ(ports.Mcr(), McrPtt);
  // A full lead of 100 ticks and the tick that keys, although PTT was already on from the old
  // text.
  EXPECT_EQ(TickUntilMcr(McrKey), 101);
  const int dash = TickUntilMcr(McrPtt);
  // A dot lasts at most 80 ticks at the installed speed, so a length above 200 tells the T from a
  // leftover E.
  EXPECT_GT(dash, 200) << "a dash, the new text";
  EXPECT_GT(TickUntilMcr(McrOff), 0);
  EXPECT_EQ(TickUntilMcr(McrKey), -1) << "nothing of the old text follows";
}

TEST_F(Keyer, ANewTextEndsABeacon) {
  PassText("E@1");
  ASSERT_GT(TickUntilMcr(McrKey), 0);
  ASSERT_GT(TickUntilMcr(McrOff), 0);
  ASSERT_TRUE(state.RepeatOn);
  PassText("T");
  EXPECT_FALSE(state.RepeatOn);
  ASSERT_GT(TickUntilMcr(McrKey), 0);
  ASSERT_GT(TickUntilMcr(McrOff), 0);
  // The new text has no beacon mark, so after it the line must stay off; a repeat of either text
  // would change it.
  EXPECT_EQ(TickUntil([&] { return ports.Mcr() != McrOff; }, 5 * 1924), -1);
}

}  // namespace
