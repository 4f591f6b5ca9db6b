// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/output_ports.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "keyer/engine/keyer_state.h"
#include "keyer/engine/timebase.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker_tones.h"
#include "platform/pc/uart_8250.h"
#include "tests/platform/pc/machine_fakes.h"

using namespace std::chrono_literals;

namespace {

constexpr uint16_t Mcr = 0x3FC;

struct ToneLog : SideTone {
  void Change(const ToneChange& change) override { Changes.push_back(change); }
  std::vector<ToneChange> Changes;
};

struct OutputLog : MachineOutput {
  struct Delivery {
    uint64_t Token;
    int64_t Time;
    int64_t Present;  // the machine's present when it was delivered
  };
  explicit OutputLog(Machine& machine) : Pc(machine) {}
  void Deliver(uint64_t token, std::chrono::nanoseconds time) override {
    Deliveries.push_back({token, time.count(), Pc.Now().count()});
  }
  Machine& Pc;
  std::vector<Delivery> Deliveries;
};

// A UART looking at frozen inputs shows the port every change it has to record: a change
// dropped inside the frozen stretch is seen again at the next look.
TEST(LinePortTest, AChangeDroppedWhileFrozenIsSeenAgainByTheNextLook) {
  Timeline timeline;
  RecordingLine line;
  LinePort port;
  port.Connect(&line);
  Uart8250 uart{timeline};
  uart.ConnectLine(&port);
  line.Held = LineCts;
  port.RefreshInputs();
  port.Freeze(true);
  uart.Read(uart8250::UartMsr);  // the change seen
  uart.Read(uart8250::UartMsr);  // and a look that finds nothing new
  EXPECT_TRUE(port.Observable());
  port.Drop();
  EXPECT_FALSE(port.Observable());
  uart.Read(uart8250::UartMsr);
  EXPECT_TRUE(port.Observable());
  port.Freeze(false);
}

// A tick that does, at given ticks, what some keyer steps do within one interrupt.
class OutputPortsTest : public testing::TestWithParam<Machine::Stepping> {
 protected:
  OutputPortsTest() : machine(Machine::TimeSource::Virtual, GetParam()), output(machine) {
    machine.AddHandlerState(&ticks, sizeof ticks);
    machine.ConnectLine(1, line);
    machine.ConnectSideTone(tone);
    machine.ConnectOutput(output);
    machine.SetInterruptVector(0x0C, [this] {
      ServiceUart(state, machine.Io());
      ++ticks;
      if (ticks == 10) {
        // PTT with the key up, then the key down in a later step: the line sees one change.
        machine.Io().Out(Mcr, McrPtt);
        machine.Io().Out(Mcr, McrKey);
      } else if (ticks == 20) {
        // Key up and down again within the interrupt: nothing the line would see.
        machine.Io().Out(Mcr, McrPtt);
        machine.Io().Out(Mcr, McrKey);
        speaker.ToneOn(700);
        speaker.ToneOff();
      } else if (ticks == 30) {
        machine.Io().Out(Mcr, McrOff);
        machine.Emit(30);
      }
      EndInterrupt(machine.Io());
    });
    ApplyInstallSettings(state, {});
  }

  uint32_t ticks = 0;  // registered: the run-ahead clock saves it with the devices
  Machine machine;
  KeyerState state;
  RecordingLine line;
  ToneLog tone;
  OutputLog output;
  SpeakerTones speaker{machine.Io()};
};

TEST_P(OutputPortsTest, WhatOneInterruptLeavesIsWhatTheWorldSees) {
  ActivateTimebase(state, machine.Io());
  machine.RunFor(4ms);    // ends before tick 10: a plan past it is taken back by what follows
  machine.Io().In(0x21);  // from outside
  machine.RunFor(100ms);
  // The state at connection, then key down with PTT at the tenth tick and all off at the
  // thirtieth; the first tick comes with the activation, before a character has gone out.
  ASSERT_EQ(line.Changes.size(), 3u);
  EXPECT_EQ(line.Changes[1].Outputs, LineDtr | LineRts);
  EXPECT_EQ(line.Changes[1].At.Tick, 9u);
  EXPECT_EQ(line.Changes[2].Outputs, 0);
  EXPECT_EQ(line.Changes[2].At.Tick, 29u);
  ASSERT_EQ(tone.Changes.size(), 1u);  // the silence at connection only
  ASSERT_EQ(output.Deliveries.size(), 1u);
  const int64_t tick30 = 29 * 1'000'000'000LL / 1920;
  EXPECT_EQ(output.Deliveries[0].Token, 30u);
  EXPECT_EQ(output.Deliveries[0].Time, tick30);
  EXPECT_EQ(output.Deliveries[0].Present, tick30) << "delivered at its time, not before";
}

INSTANTIATE_TEST_SUITE_P(Clocks, OutputPortsTest,
                         testing::Values(Machine::Stepping::EveryTick,
                                         Machine::Stepping::RunAhead));

}  // namespace
