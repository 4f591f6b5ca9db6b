// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/uart_8250.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/platform/pc/machine_fakes.h"

using namespace uart8250;

namespace {

class UartTest : public testing::Test {
 protected:
  UartTest() { uart.ConnectLine(&line); }

  // Programs divisor and line control as the keyer does.
  void Program(uint16_t divisor, uint8_t lcr) {
    uart.Write(UartLcr, LcrDlab);
    uart.Write(UartDlm, static_cast<uint8_t>(divisor >> 8));
    uart.Write(UartDll, static_cast<uint8_t>(divisor));
    uart.Write(UartLcr, lcr);
  }
  // Runs transmitter events until `time`, returning the times at which THR became empty.
  std::vector<int64_t> RunUntil(int64_t time, bool refill) {
    std::vector<int64_t> empties;
    while (auto next = uart.NextEvent()) {
      if (*next > time)
        break;
      timeline.Now = *next;
      uart.RunEvent();
      if (uart.Read(UartLsr) & LsrThre) {
        empties.push_back(*next);
        if (refill)
          uart.Write(UartThr, 0);
      }
    }
    timeline.Now = time;
    return empties;
  }

  Timeline timeline;
  RecordingLine line;
  Uart8250 uart{timeline};
};

TEST_F(UartTest, DivisorLatchSharesOffsetsZeroAndOneUnderDlab) {
  uart.Write(UartLcr, LcrDlab);
  uart.Write(UartDll, 0x06);
  uart.Write(UartDlm, 0x01);
  EXPECT_EQ(uart.Read(UartDll), 0x06);
  EXPECT_EQ(uart.Read(UartDlm), 0x01);
  EXPECT_EQ(uart.Read(UartIer), 0x01);  // still the latch
  uart.Write(UartLcr, 0x03);
  EXPECT_EQ(uart.Read(UartIer), 0x00);               // the real IER was never written
  EXPECT_EQ(uart.Read(UartLsr) & LsrTemt, LsrTemt);  // and nothing was transmitted
  EXPECT_EQ(uart.NextEvent(), std::nullopt);
}

TEST_F(UartTest, ReadingIirAcknowledgesTransmitterEmpty) {
  uart.Write(UartMcr, McrOut2);
  uart.Write(UartIer, IerEtbei);  // THR is empty: the condition is raised at once
  EXPECT_TRUE(uart.InterruptLine());
  EXPECT_EQ(uart.Read(UartIir), IirThre);
  EXPECT_FALSE(uart.InterruptLine());
  EXPECT_EQ(uart.Read(UartIir), IirNoInterrupt);
  // Rewriting the same IER does not raise it again.
  uart.Write(UartIer, IerEtbei);
  EXPECT_EQ(uart.Read(UartIir), IirNoInterrupt);
}

TEST_F(UartTest, Out2GatesTheInterruptLine) {
  uart.Write(UartIer, IerEtbei);
  EXPECT_FALSE(uart.InterruptLine());
  EXPECT_EQ(uart.Read(UartIir) & IirNoInterrupt, 0);  // pending, though not on the line
  uart.Write(UartIer, 0);
  uart.Write(UartIer, IerEtbei);
  uart.Write(UartMcr, McrOut2);
  EXPECT_TRUE(uart.InterruptLine());
}

TEST_F(UartTest, HoldingAndShiftRegisterGiveOneEmptyPerCharacterTime) {
  Program(6, 0x03);
  uart.Write(UartIer, IerEtbei);
  uart.Write(UartThr, 0);  // an idle transmitter takes it at once: THR empty again
  EXPECT_EQ(uart.Read(UartLsr) & (LsrThre | LsrTemt), LsrThre);
  EXPECT_EQ(uart.Read(UartIir), IirThre);
  uart.Write(UartThr, 0);  // now it waits in THR
  EXPECT_EQ(uart.Read(UartLsr) & LsrThre, 0);
  EXPECT_EQ(uart.Read(UartIir), IirNoInterrupt);

  // 19200 baud, 10 bits: one empty per 1/1920 s, on exact times that never drift.
  std::vector<int64_t> empties = RunUntil(1'000'000'000, true);
  ASSERT_EQ(empties.size(), 1920u);
  for (size_t k = 0; k < empties.size(); ++k) {
    ASSERT_EQ(empties[k], static_cast<int64_t>((k + 1) * 1'000'000'000 / 1920)) << k;
  }
  EXPECT_EQ(uart.CharacterTimes(), 1920u);
}

TEST_F(UartTest, WritingThrLateStartsANewCharacterAtTheWrite) {
  Program(6, 0x03);
  uart.Write(UartThr, 0);
  RunUntil(2'000'000, false);  // the character ends at 520833 ns; the transmitter goes idle
  EXPECT_EQ(uart.Read(UartLsr) & LsrTemt, LsrTemt);
  uart.Write(UartThr, 0);
  EXPECT_EQ(uart.NextEvent(), 2'000'000 + 520'833);
}

TEST_F(UartTest, CharacterLengthFollowsDivisorAndLineControl) {
  struct Case {
    uint16_t Divisor;
    uint8_t Lcr;
    int64_t CharacterNs;
  } cases[] = {
      {6, 0x03, 520'833},        // 8N1: 10 bits at 19200
      {12, 0x03, 1'041'666},     // 8N1 at 9600
      {6, 0x0F, 625'000},        // 8, parity, 2 stop: 12 bits
      {6, 0x04, 390'625},        // 5 data, 1.5 stop: 7.5 bits
      {1, 0x02, 78'125},         // 7N1 at 115200: 9 bits
      {0, 0x03, 5'688'888'888},  // divisor 0 counts as 65536
  };
  for (const Case& c : cases) {
    Program(c.Divisor, c.Lcr);
    EXPECT_EQ(uart.CharacterNs(), c.CharacterNs)
        << "divisor " << c.Divisor << " lcr " << int(c.Lcr);
  }
}

// A byte that moves from THR to the shift register while the divisor latch is open takes the
// divisor as it stands then, as the chip does.
TEST_F(UartTest, AHeldByteTakesTheDivisorWrittenBeforeItStarts) {
  struct Case {
    uint8_t Latch, Value;
    int64_t SecondEndNs;
  } cases[] = {
      {UartDll, 12, 1'562'500},  // 120 units at divisor 6, then 240 at 12
      {UartDlm, 1, 23'263'888},  // then 20 * 262 units
  };
  for (const Case& c : cases) {
    Timeline time;
    Uart8250 chip{time};
    chip.Write(UartLcr, LcrDlab);
    chip.Write(UartDll, 6);
    chip.Write(UartLcr, 0x03);
    chip.Write(UartThr, 0);  // into the shift register
    chip.Write(UartThr, 0);  // waits in THR
    chip.Write(UartLcr, LcrDlab | 0x03);
    chip.Write(c.Latch, c.Value);
    time.Now = *chip.NextEvent();
    chip.RunEvent();
    EXPECT_EQ(chip.NextEvent(), c.SecondEndNs) << "latch " << int(c.Latch);
  }
}

TEST_F(UartTest, ModemStatusDeltasAndTrailingEdgeOfRing) {
  uart.Read(UartMsr);
  line.Held = LineCts | LineRi;  // DSR and DCD drop, RI rises
  EXPECT_EQ(uart.Read(UartMsr), LineCts | LineRi | MsrDdsr | MsrDdcd);
  EXPECT_EQ(uart.Read(UartMsr), LineCts | LineRi);  // reading cleared the deltas
  line.Held = LineCts;                              // RI falls: only its trailing edge counts
  EXPECT_EQ(uart.Read(UartMsr), LineCts | MsrTeri);
}

// Loopback is never taken for the line: the outputs come back as inputs, and the line's own
// inputs are looked at again once it ends.
TEST_F(UartTest, LoopbackFeedsTheOutputsBackAndTheLineIsAskedAgainAfter) {
  uart.Read(UartMsr);
  line.Held = LineCts;
  EXPECT_EQ(uart.Read(UartMsr), LineCts | MsrDdsr | MsrDdcd);
  EXPECT_EQ(uart.Read(UartMsr), LineCts);
  uart.Write(UartMcr, McrLoop | McrDtr);  // DTR comes back as DSR
  EXPECT_EQ(uart.Read(UartMsr) & LineInputs, LineDsr);
  uart.Write(UartMcr, 0);
  EXPECT_EQ(uart.Read(UartMsr) & LineInputs, LineCts);
  line.Held = LineInputsIdle;
  EXPECT_EQ(uart.Read(UartMsr) & LineInputs, LineInputsIdle);
}

TEST_F(UartTest, ModemStatusInterruptRanksBelowTransmitterEmpty) {
  uart.Write(UartMcr, McrOut2);
  uart.Read(UartMsr);
  uart.Write(UartIer, IerEtbei | IerEdssi);
  line.Held = LineCts | LineDcd;
  EXPECT_EQ(uart.Read(UartIir), IirThre);
  EXPECT_EQ(uart.Read(UartIir), IirModemStatus);
  uart.Read(UartMsr);
  EXPECT_EQ(uart.Read(UartIir), IirNoInterrupt);
}

TEST_F(UartTest, ModemControlDrivesTheLineOnlyOnChange) {
  line.Changes.clear();
  for (uint8_t mcr : {0x08, 0x0A, 0x0A, 0x0B, 0x0B, 0x0A, 0x08}) {
    uart.Write(UartMcr, mcr);
  }
  std::vector<uint8_t> outputs;
  for (auto& change : line.Changes) outputs.push_back(change.Outputs);
  EXPECT_EQ(outputs, (std::vector<uint8_t>{LineRts, LineRts | LineDtr, LineRts, 0}));
}

TEST_F(UartTest, LoopbackFeedsOutputsToInputsAndHoldsTheLineInactive) {
  uart.Write(UartMcr, McrDtr | McrRts);
  uart.Read(UartMsr);
  uart.Write(UartMcr, McrLoop | McrDtr | McrOut2);
  EXPECT_EQ(line.Changes.back().Outputs, 0);
  EXPECT_EQ(uart.Read(UartMsr) & LineInputs, LineDsr | LineDcd);
}

TEST_F(UartTest, LoopbackWiresEachOutputToItsInput) {
  const struct {
    uint8_t Output, Input;
  } wires[] = {{McrRts, MsrCts}, {McrDtr, MsrDsr}, {McrOut1, MsrRi}, {McrOut2, MsrDcd}, {0, 0}};
  for (const auto& wire : wires) {
    uart.Write(UartMcr, McrLoop | wire.Output);
    EXPECT_EQ(uart.Read(UartMsr) & LineInputs, wire.Input) << "MCR " << int(wire.Output);
  }
}

TEST_F(UartTest, UnusedBitsOfIerAndMcrReadZero) {
  uart.Write(UartIer, 0xFF);
  EXPECT_EQ(uart.Read(UartIer), IerErbfi | IerEtbei | IerElsi | IerEdssi);
  uart.Write(UartMcr, 0xFF);
  EXPECT_EQ(uart.Read(UartMcr), McrDtr | McrRts | McrOut1 | McrOut2 | McrLoop);
}

}  // namespace
