#include "keyer/engine/keyer_state.h"

#include <gtest/gtest.h>

#include <type_traits>

#include "keyer/engine/com_ports.h"

namespace {

// The state's values at load key COM1 as the PC wires it.
static_assert(Com1Port.UartBase == 0x3F8 && Com1Port.IrqVector == 0x0C && Com1Port.ImrBit == 0x10);
static_assert(Com2Port.UartBase == 0x2F8 && Com2Port.IrqVector == 0x0B && Com2Port.ImrBit == 0x08);
static_assert(KeyerState{}.IrqVector == Com1Port.IrqVector);
static_assert(KeyerState{}.UartPort[0] == Com1Port.UartBase &&
              KeyerState{}.UartPort[7] == Com1Port.UartBase + 7);
static_assert(McrOff == 0x08 && McrPtt == 0x0A && McrKey == 0x0B);

TEST(KeyerState, FieldsHaveTheirWidthsAndSignedness) {
  KeyerState state;
  static_assert(std::is_same_v<decltype(state.ComNumber), int16_t>);
  static_assert(std::is_same_v<decltype(state.ToneHz), uint16_t>);
  static_assert(std::is_same_v<decltype(state.PttDelayTicks), int16_t>);
  static_assert(std::is_same_v<decltype(state.RepeatTicks), int32_t>);
  static_assert(std::is_same_v<decltype(state.SpeedDivisor), int16_t>);
  static_assert(std::is_same_v<decltype(state.VoxDelayTicks), int16_t>);
  static_assert(std::is_same_v<decltype(state.TickCount), int32_t>);
  static_assert(std::is_same_v<decltype(state.ElementIndex), uint16_t>);
  static_assert(std::is_same_v<decltype(state.SendLead), uint16_t>);
  static_assert(std::is_same_v<decltype(state.RepeatCount), int32_t>);
  static_assert(std::is_same_v<decltype(state.UnitCount), uint16_t>);
  static_assert(sizeof state.SendText == 256 && sizeof state.InputText == 81);
  static_assert(sizeof state.ElementList == 1025 * 2);
}

TEST(KeyerState, InstallationWithoutOptionsLeavesTheValuesAtLoadAndA100TickPause) {
  KeyerState state;
  ApplyInstallSettings(state, InstallSettings{});

  EXPECT_EQ(state.ComArg.Length, 0);
  EXPECT_EQ(state.ComNumber, 1);
  EXPECT_EQ(state.ToneHz, 500);
  EXPECT_EQ(state.IrqVector, 0x0C);
  EXPECT_EQ(state.SoftIntNo, 0x60);
  EXPECT_EQ(state.ActivePort, 1);
  EXPECT_EQ(state.PttDelayTicks, 100);
  EXPECT_EQ(state.RepeatTicks, 100);
  EXPECT_EQ(state.DashUnits, 15);
  EXPECT_EQ(state.DotUnits, 5);
  EXPECT_EQ(state.GapUnits, 5);
  EXPECT_EQ(state.CharGapUnits, 15);
  EXPECT_EQ(state.SpeedDivisor, 16);
  EXPECT_EQ(state.MonitorOn, 1);
  for (int index = 0; index < 8; ++index) {
    EXPECT_EQ(state.UartPort[index], 0x3F8 + index);
  }
  EXPECT_EQ(state.VoxDelayTicks, 500);
  EXPECT_EQ(state.ModemStatus, 0);
  EXPECT_EQ(state.TickCount, 0);
  EXPECT_EQ(state.ElementIndex, 0);
  EXPECT_EQ(state.SendText.Length, 0);
  EXPECT_EQ(state.InputText.Length, 0);
  EXPECT_EQ(state.WorkText.Length, 0);
  EXPECT_EQ(state.ManualTx | state.DotRun | state.DotFirst | state.DashRun | state.GapRun |
                state.DotLatch | state.DashLatch,
            0);
  EXPECT_EQ(state.PaddleOn, 1);
  EXPECT_EQ(state.IambicOn, 1);
  EXPECT_EQ(state.SendLead | state.PaddleLead | state.HangCount, 0);
  for (uint16_t entry : state.ElementList) {
    ASSERT_EQ(entry, 0);
  }
  EXPECT_EQ(state.LoadPending, 0);
  EXPECT_EQ(state.RepeatOn, 0);
  EXPECT_EQ(state.RepeatCount, 0);
  EXPECT_EQ(state.UnitCount, 0);
}

TEST(KeyerState, InstallationClearsTheRunTimeFields) {
  KeyerState state;
  state.TickCount = 12345;
  state.ElementIndex = 7;
  state.UnitCount = 3;
  state.LoadPending = 1;
  state.RepeatOn = 1;
  ApplyInstallSettings(state, InstallSettings{});
  EXPECT_EQ(state.TickCount, 0);
  EXPECT_EQ(state.ElementIndex, 0);
  EXPECT_EQ(state.UnitCount, 0);
  EXPECT_EQ(state.LoadPending, 0);
  EXPECT_EQ(state.RepeatOn, 0);
}

TEST(KeyerState, CommandLineOptionsSwitchOffAndSetTheInterrupt) {
  KeyerState state;
  ApplyInstallSettings(
      state,
      InstallSettings{.MonitorOn = false, .PaddleOn = false, .IambicOn = false, .SoftIntNo = 0xC0});
  EXPECT_EQ(state.MonitorOn, 0);
  EXPECT_EQ(state.PaddleOn, 0);
  EXPECT_EQ(state.IambicOn, 0);
  EXPECT_EQ(state.SoftIntNo, 0xC0);
  EXPECT_EQ(state.ActivePort, 1);
}

TEST(KeyerState, Com2TakesItsPortTableAndVector) {
  KeyerState state;
  ApplyInstallSettings(state, InstallSettings{.Com2Tables = true});
  EXPECT_EQ(state.ActivePort, 2);
  EXPECT_EQ(state.IrqVector, 0x0B);
  for (int index = 0; index < 8; ++index) {
    EXPECT_EQ(state.UartPort[index], 0x2F8 + index);
  }
}

}  // namespace
