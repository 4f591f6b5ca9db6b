// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/engine/keyer_state.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "keyer/engine/com_ports.h"

namespace {

// The state's values at load key COM1 as the PC wires it.
static_assert(Com1Port.UartBase == 0x3F8 && Com1Port.IrqVector == 0x0C && Com1Port.ImrBit == 0x10);
// The vector is 8 plus the IRQ line and the mask bit is 1 shifted left by that line. For COM2 on
// IRQ 3 this gives 8 + 3 = 0x0B and 1 << 3 = 0x08; COM1 on IRQ 4 gives 0x0C and 0x10.
static_assert(Com2Port.UartBase == 0x2F8 && Com2Port.IrqVector == 0x0B && Com2Port.ImrBit == 0x08);
static_assert(KeyerState{}.IrqVector == Com1Port.IrqVector);
// The port table holds eight consecutive register addresses, here 0x3F8 to 0x3FF. Checking it in a
// static_assert also requires that a default KeyerState can be built at compile time.
static_assert(KeyerState{}.UartPort[0] == Com1Port.UartBase &&
              KeyerState{}.UartPort[7] == Com1Port.UartBase + 7);
// Each value adds one modem control bit to the one before: 0x08 | 0x02 = 0x0A, then 0x0A | 0x01 =
// 0x0B. Keying therefore keeps PTT on, and bit 3 stays set in the three states.
static_assert(McrOff == 0x08 && McrPtt == 0x0A && McrKey == 0x0B);

// Every field has the width and signedness the tick compares it with.
static_assert(std::is_same_v<decltype(KeyerState::ComNumber), int16_t>);
static_assert(std::is_same_v<decltype(KeyerState::ToneHz), uint16_t>);
static_assert(std::is_same_v<decltype(KeyerState::PttDelayTicks), int16_t>);
// Beacon pauses need 32 bits and a sign: a pause of 35 is 67340 ticks, past the 16-bit range, and
// "@-5" gives -9620.
static_assert(std::is_same_v<decltype(KeyerState::RepeatTicks), int32_t>);
static_assert(std::is_same_v<decltype(KeyerState::SpeedDivisor), int16_t>);
static_assert(std::is_same_v<decltype(KeyerState::VoxDelayTicks), int16_t>);
static_assert(std::is_same_v<decltype(KeyerState::TickCount), int32_t>);
static_assert(std::is_same_v<decltype(KeyerState::ElementIndex), uint16_t>);
static_assert(std::is_same_v<decltype(KeyerState::SendLead), uint16_t>);
static_assert(std::is_same_v<decltype(KeyerState::RepeatCount), int32_t>);
static_assert(std::is_same_v<decltype(KeyerState::UnitCount), uint16_t>);
// A text is one length byte followed by its characters, so these sizes leave room for 255 and 80
// characters.
static_assert(sizeof KeyerState::SendText == 256 && sizeof KeyerState::InputText == 81);
// Entry 0 holds the number of entries in use, which leaves 1024 for the elements themselves.
static_assert(sizeof KeyerState::ElementList == 1025 * 2);

TEST(KeyerState, InstallationWithoutOptionsLeavesTheValuesAtLoadAndA100TickPause) {
  KeyerState state;
  ApplyInstallSettings(state, InstallSettings{});

  const struct {
    const char* Field;
    // int64_t takes both the signed and the unsigned fields without changing their values, so one
    // table can compare them.
    int64_t Value, AtLoad;
  } fields[] = {
      {"ComArg.Length", state.ComArg.Length, 0},
      {"ComNumber", state.ComNumber, 1},
      {"ToneHz", state.ToneHz, 500},
      {"IrqVector", state.IrqVector, 0x0C},
      {"SoftIntNo", state.SoftIntNo, 0x60},
      {"ActivePort", state.ActivePort, 1},
      {"PttDelayTicks", state.PttDelayTicks, 100},
      {"RepeatTicks", state.RepeatTicks, 100},
      {"DashUnits", state.DashUnits, 15},
      {"DotUnits", state.DotUnits, 5},
      {"GapUnits", state.GapUnits, 5},
      {"CharGapUnits", state.CharGapUnits, 15},
      {"SpeedDivisor", state.SpeedDivisor, 16},
      {"MonitorOn", state.MonitorOn, 1},
      {"VoxDelayTicks", state.VoxDelayTicks, 500},
      {"ModemStatus", state.ModemStatus, 0},
      {"TickCount", state.TickCount, 0},
      {"ElementIndex", state.ElementIndex, 0},
      {"SendText.Length", state.SendText.Length, 0},
      {"InputText.Length", state.InputText.Length, 0},
      {"WorkText.Length", state.WorkText.Length, 0},
      {"ManualTx", state.ManualTx, 0},
      {"DotRun", state.DotRun, 0},
      {"DotFirst", state.DotFirst, 0},
      {"DashRun", state.DashRun, 0},
      {"GapRun", state.GapRun, 0},
      {"DotLatch", state.DotLatch, 0},
      {"DashLatch", state.DashLatch, 0},
      {"PaddleOn", state.PaddleOn, 1},
      {"IambicOn", state.IambicOn, 1},
      {"SendLead", state.SendLead, 0},
      {"PaddleLead", state.PaddleLead, 0},
      {"HangCount", state.HangCount, 0},
      {"LoadPending", state.LoadPending, 0},
      {"RepeatOn", state.RepeatOn, 0},
      {"RepeatCount", state.RepeatCount, 0},
      {"UnitCount", state.UnitCount, 0},
  };
  // EXPECT lets the loop go on, so one run reports each field that differs, by name.
  for (const auto& f : fields) {
    EXPECT_EQ(f.Value, f.AtLoad) << f.Field;
  }
  for (int index = 0; index < 8; ++index) {
    EXPECT_EQ(state.UartPort[index], 0x3F8 + index);
  }
  // ASSERT stops at the first nonzero entry; a badly cleared list would otherwise print up to 1025
  // failures.
  for (uint16_t entry : state.ElementList) {
    ASSERT_EQ(entry, 0);
  }
}

TEST(KeyerState, InstallationAppliesTheCommandLineAndClearsTheRunTimeFields) {
  const struct {
    const char* What;
    InstallSettings Settings;
    uint8_t MonitorOn, PaddleOn, IambicOn, SoftIntNo, ActivePort, IrqVector;
    uint16_t UartBase;
  } cases[] = {
      {"no options", {}, 1, 1, 1, 0x60, 1, 0x0C, 0x3F8},
      {"switches off and another interrupt",
       {.MonitorOn = false, .PaddleOn = false, .IambicOn = false, .SoftIntNo = 0xC0},
       0,
       0,
       0,
       0xC0,
       1,
       0x0C,
       0x3F8},
      {"COM2 takes its port table and vector", {.Com2Tables = true}, 1, 1, 1, 0x60, 2, 0x0B, 0x2F8},
  };
  for (const auto& c : cases) {
    KeyerState state;
    // These five fields are already 0 in a fresh state, so they get nonzero values first. Without
    // that, the checks below would pass even if installation cleared nothing.
    state.TickCount = 12345;
    state.ElementIndex = 7;
    state.UnitCount = 3;
    state.LoadPending = 1;
    state.RepeatOn = 1;
    ApplyInstallSettings(state, c.Settings);
    SCOPED_TRACE(c.What);
    EXPECT_EQ(state.TickCount, 0);
    EXPECT_EQ(state.ElementIndex, 0);
    EXPECT_EQ(state.UnitCount, 0);
    EXPECT_EQ(state.LoadPending, 0);
    EXPECT_EQ(state.RepeatOn, 0);
    EXPECT_EQ(state.MonitorOn, c.MonitorOn);
    EXPECT_EQ(state.PaddleOn, c.PaddleOn);
    EXPECT_EQ(state.IambicOn, c.IambicOn);
    EXPECT_EQ(state.SoftIntNo, c.SoftIntNo);
    EXPECT_EQ(state.ActivePort, c.ActivePort);
    EXPECT_EQ(state.IrqVector, c.IrqVector);
    // Checking the eight entries shows that the whole table was switched: with COM2 they must run
    // from 0x2F8 to 0x2FF.
    for (int index = 0; index < 8; ++index) {
      EXPECT_EQ(state.UartPort[index], c.UartBase + index);
    }
  }
}

}  // namespace
