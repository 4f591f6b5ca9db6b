// SPDX-License-Identifier: GPL-3.0-or-later
#include "keyer/engine/timebase.h"

#include <gtest/gtest.h>

#include "tick_harness.h"

namespace {

using Lines = std::vector<std::string>;

// The log must match access for access, so the order of the port writes counts too. Divisor 0006h
// gives 115200 / 6 = 19200 baud, and 03h sets 8N1 frames of 10 bits, hence 1920 bytes a second,
// one per tick. The closing 00h byte starts the chain of transmitter-empty interrupts.
TEST(Timebase, ActivationProgramsItsPortAndUnmasksItsIrq) {
  const struct {
    bool Com2;
    uint8_t Imr;
    Lines Expected;
  } cases[] = {
      {false,
       0xB8,
       {"in 3F8h", "out 3FBh,80h", "out 3F9h,00h", "out 3F8h,06h", "out 3FBh,03h", "out 3F9h,02h",
        "out 3FEh,00h", "in 21h", "out 21h,A8h", "out 3FCh,08h", "out 3F9h,02h", "in 3F8h",
        "out 3F8h,00h"}},
      {true,
       0xFF,
       {"in 2F8h", "out 2FBh,80h", "out 2F9h,00h", "out 2F8h,06h", "out 2FBh,03h", "out 2F9h,02h",
        "out 2FEh,00h", "in 21h", "out 21h,F7h", "out 2FCh,08h", "out 2F9h,02h", "in 2F8h",
        "out 2F8h,00h"}},
  };
  for (const auto& example : cases) {
    TickHarness harness;
    ApplyInstallSettings(harness.State, InstallSettings{.Com2Tables = example.Com2});
    // Activation must clear one mask bit and keep the others: B8h becomes A8h (bit 4, IRQ 4) for
    // COM1, FFh becomes F7h (bit 3, IRQ 3) for COM2.
    harness.Io.ReadValue[0x21] = example.Imr;
    ActivateTimebase(harness.State, harness.Io);
    EXPECT_EQ(Describe(harness.Io.Log), example.Expected) << (example.Com2 ? "COM2" : "COM1");
  }
}

TEST(Timebase, DeactivationMasksTheIrqOfItsPort) {
  const struct {
    bool Com2;
    Lines Expected;
  } cases[] = {
      {false, {"cli", "in 21h", "out 21h,10h", "out 3FCh,08h", "out 3F9h,00h", "tone off", "sti"}},
      {true, {"cli", "in 21h", "out 21h,08h", "out 2FCh,08h", "out 2F9h,00h", "tone off", "sti"}},
  };
  for (const auto& example : cases) {
    TickHarness harness;
    ApplyInstallSettings(harness.State, InstallSettings{.Com2Tables = example.Com2});
    // With nothing masked beforehand, the value written back is just the bit that deactivation
    // adds: 10h or 08h.
    harness.Io.ReadValue[0x21] = 0x00;
    DeactivateTimebase(harness.State, harness.Io, harness.Io);
    EXPECT_EQ(Describe(harness.Io.Log), example.Expected) << (example.Com2 ? "COM2" : "COM1");
  }
}

TEST(Timebase, DeactivationDuringAKeyedDotLeavesEverythingOff) {
  TickHarness harness;
  harness.SendText("E");
  harness.RunTo(120);
  ASSERT_EQ(harness.LineRuns(120, 120), (std::vector<TickRun>{{McrKey, 120, 120}}));
  // Io.Tick is still 120, so these accesses join that tick's log, and the same query now returns
  // the later line value.
  DeactivateTimebase(harness.State, harness.Io, harness.Io);
  EXPECT_EQ(harness.LineRuns(120, 120), (std::vector<TickRun>{{McrOff, 120, 120}}));
  EXPECT_EQ(harness.ToneRuns(120, 120), (std::vector<TickRun>{{0, 120, 120}}));
}

TEST(Timebase, EveryTickServesTheUartFirstAndEndsTheInterruptLast) {
  TickHarness harness;
  harness.RunTo(1);
  EXPECT_EQ(Describe(harness.Io.InTick(1)),
            (Lines{"in 3FAh", "in 3FDh", "in 3FEh", "in 3FAh", "out 3F8h,00h", "out 20h,20h"}));

  harness.SendText("E");
  harness.RunTo(150);
  const Lines keyed = Describe(harness.Io.InTick(150));
  EXPECT_EQ(Lines(keyed.begin(), keyed.begin() + 5),
            (Lines{"in 3FAh", "in 3FDh", "in 3FEh", "in 3FAh", "out 3F8h,00h"}));
  // Only a change of keying adds accesses here. They fall between the transmit byte that paces the
  // next tick and the end-of-interrupt command.
  EXPECT_EQ(Lines(keyed.begin() + 5, keyed.end()),
            (Lines{"tone on 500", "out 3FCh,0Bh", "out 20h,20h"}));
}

// The contacts are active low: DFh clears bit 5 (dot), 7Fh bit 7 (dash). A0h has both set and the
// rest clear, so other bits must not latch. With the paddle off, 5Fh is still stored but latches
// nothing.
TEST(Timebase, ModemStatusBitsAreThePaddleContacts) {
  const struct {
    uint8_t Msr;
    bool Paddle;
    uint8_t Dot, Dash;
  } cases[] = {
      {0xFF, true, 0, 0}, {0xDF, true, 1, 0}, {0x7F, true, 0, 1},
      {0x5F, true, 1, 1}, {0xA0, true, 0, 0}, {0x5F, false, 0, 0},
  };
  for (const auto& example : cases) {
    TickHarness harness;
    harness.State.PaddleOn = example.Paddle ? 1 : 0;
    harness.Io.ReadValue[0x3FE] = example.Msr;
    harness.RunTo(1);
    EXPECT_EQ(harness.State.ModemStatus, example.Msr);
    EXPECT_EQ(harness.State.DotLatch, example.Dot) << std::hex << int{example.Msr};
    EXPECT_EQ(harness.State.DashLatch, example.Dash) << std::hex << int{example.Msr};
  }
}

}  // namespace
