// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "keyer/engine/keyer_state.h"
#include "keyer/engine/keyer_tick.h"
#include "keyer/engine/timebase.h"
#include "platform/line/modem_line.h"
#include "platform/pc/speaker_tones.h"
#include "tests/platform/pc/machine_fakes.h"

using namespace std::chrono_literals;

namespace {

struct SilentSpeaker : Speaker {
  void ToneOn(uint16_t) override {}
  void ToneOff() override {}
};

// A stand-in tick on the virtual clock: the UART service and the end of interrupt of the engine's
// tick, for what the real tick cannot show (a tick that never ends its interrupt, other rates).
class MachineTest : public testing::Test {
 protected:
  void Attach(uint8_t port) {
    state.ActivePort = port;
    uint16_t base = port == 2 ? 0x2F8 : 0x3F8;
    for (int i = 0; i < 8; ++i) state.UartPort[i] = static_cast<uint16_t>(base + i);
    machine.ConnectLine(port, line);
    machine.SetInterruptVector(port == 2 ? 0x0B : 0x0C, [this] { Tick(); });
  }
  void Tick() {
    ServiceUart(state, machine.Io());
    tickTimes.push_back(machine.Now().count());
    tickNumbers.push_back(machine.CharacterTimes(state.ActivePort));
    if (endInterrupt)
      EndInterrupt(machine.Io());
  }
  size_t ticks() const { return tickTimes.size(); }

  // The handlers record each run: every event once, at its time.
  Machine machine{Machine::TimeSource::Virtual, Machine::Stepping::EveryTick};
  KeyerState state;
  RecordingLine line;
  SilentSpeaker speaker;
  std::vector<int64_t> tickTimes;
  std::vector<uint64_t> tickNumbers;
  bool endInterrupt = true;
};

// The keyer's real tick on the virtual clock, with its port writes to the MCR recorded.
class EngineTickTest : public testing::Test {
 protected:
  EngineTickTest() {
    ApplyInstallSettings(state, {});
    machine.ConnectLine(1, line);
    machine.SetInterruptVector(0x0C, [this] {
      times.push_back(machine.Now().count());
      KeyerTick(state, io, speaker);
    });
  }
  void SendText(const char* text) {
    state.InputText.Length = static_cast<uint8_t>(std::strlen(text));
    std::memcpy(state.InputText.Chars, text, state.InputText.Length);
    state.LoadPending = 1;
    WriteLines(state, io, McrPtt);
  }

  // The handlers record each run: every event once, at its time.
  Machine machine{Machine::TimeSource::Virtual, Machine::Stepping::EveryTick};
  McrRecordingIo io{machine};
  SpeakerTones speaker{io};
  KeyerState state;
  RecordingLine line;
  std::vector<int64_t> times;
};

TEST_F(EngineTickTest, ExactlyOneTickPerCharacterTimeAndNoneWhileDeactivated) {
  ActivateTimebase(state, io);
  machine.RunFor(0ns);
  ASSERT_EQ(state.TickCount, 1);  // the first byte's empty holding register
  machine.RunFor(10s);
  EXPECT_EQ(state.TickCount, 1 + 19200);
  for (size_t k = 1; k < times.size(); ++k) {
    ASSERT_EQ(times[k], static_cast<int64_t>(k * 1'000'000'000 / 1920)) << "tick " << k;
  }
  DeactivateTimebase(state, io, speaker);
  machine.RunFor(10s);
  EXPECT_EQ(state.TickCount, 1 + 19200);
  ActivateTimebase(state, io);
  machine.RunFor(1s);
  EXPECT_EQ(state.TickCount, 1 + 19200 + 1 + 1920);
}

TEST_F(EngineTickTest, LineFollowsTheMcrWritesTickForTick) {
  ActivateTimebase(state, io);
  machine.RunFor(1ms);
  SendText("CQ TEST");
  machine.RunFor(20s);
  // The line gets each change of DTR/RTS at the tick of the write that made it.
  std::vector<std::pair<uint64_t, uint8_t>> expected;
  uint8_t outputs = 0;
  for (auto [tick, mcr] : io.McrWrites) {
    if ((mcr & LineOutputs) != outputs) {
      outputs = mcr & LineOutputs;
      expected.push_back({tick, outputs});
    }
  }
  std::vector<std::pair<uint64_t, uint8_t>> seen;
  for (size_t i = 1; i < line.Changes.size(); ++i) {  // the first is the state at connection
    seen.push_back({line.Changes[i].At.Tick, line.Changes[i].Outputs});
    // Inside its tick's character time: at its start for writes of the tick itself.
    int64_t tickStart = static_cast<int64_t>(line.Changes[i].At.Tick * 1'000'000'000 / 1920);
    EXPECT_GE(line.Changes[i].At.TimelineNs, tickStart);
    EXPECT_LT(line.Changes[i].At.TimelineNs, tickStart + 520'834);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(seen.size(), 30u);       // CQ TEST: PTT on, 14 elements down and up, PTT off
  EXPECT_EQ(seen.back().second, 0);  // PTT released at the end
}

TEST_F(MachineTest, UnclaimedPortsReadFFh) {
  EXPECT_EQ(machine.Io().In(0x300), 0xFF);
  machine.Io().Out(0x300, 0x12);
  EXPECT_EQ(machine.Io().In(0x300), 0xFF);
  EXPECT_EQ(machine.Io().In(0x21), 0xF8);  // the 8259's mask as the PC starts
}

TEST_F(MachineTest, Com2TicksOnVector0Bh) {
  Attach(2);
  bool com1Ticked = false;
  machine.SetInterruptVector(0x0C, [&] { com1Ticked = true; });
  ActivateTimebase(state, machine.Io());
  machine.RunFor(1s);
  EXPECT_EQ(ticks(), 1u + 1920);
  EXPECT_FALSE(com1Ticked);
  EXPECT_EQ(machine.CharacterTimes(1), 0u);
}

TEST_F(MachineTest, TickIsNotDeliveredAgainBeforeItsEndOfInterrupt) {
  Attach(1);
  endInterrupt = false;
  ActivateTimebase(state, machine.Io());
  machine.RunFor(1s);
  EXPECT_EQ(ticks(), 1u);
  EXPECT_EQ(machine.CharacterTimes(1), 2u);  // the two bytes went out; then THR stayed empty
  machine.Io().Out(0x20, 0x20);
  machine.RunFor(0ns);
  EXPECT_EQ(ticks(), 2u);  // the pending request comes as soon as the IRQ has ended
}

TEST_F(MachineTest, TheRequestRegisterShowsTheUartsLineAsItStands) {
  Attach(1);
  endInterrupt = false;
  ActivateTimebase(state, machine.Io());
  machine.RunFor(1s);
  machine.Io().Out(0x20, 0x0A);            // OCW3: 20h reads IRR
  EXPECT_EQ(machine.Io().In(0x20), 0x10);  // IRQ4 requests again while its tick is in service
  machine.Io().In(0x3FA);                  // IIR: the transmitter-empty condition is taken
  EXPECT_EQ(machine.Io().In(0x20), 0x00);
  machine.Io().Out(0x20, 0x0B);  // ISR
  EXPECT_EQ(machine.Io().In(0x20), 0x10);
}

TEST_F(MachineTest, AnotherDivisorGivesItsOwnRate) {
  Attach(1);
  ActivateTimebase(state, machine.Io());
  machine.Io().Out(0x3FB, 0x80);
  machine.Io().Out(0x3F8, 12);    // 9600 baud
  machine.Io().Out(0x3FB, 0x07);  // 8 data bits, 2 stop bits: 11 bits
  machine.RunFor(11s);
  // The two bytes already under way keep their 19200-baud length.
  EXPECT_NEAR(static_cast<double>(ticks()), 11 * 9600.0 / 11, 3);
  int64_t period = tickTimes[100] - tickTimes[99];
  EXPECT_NEAR(period, 1'000'000'000.0 * 11 / 9600, 1);
}

TEST_F(MachineTest, InterruptLockNestsAndIgnoresAnUnmatchedEnable) {
  Attach(1);
  ActivateTimebase(state, machine.Io());
  machine.Io().EnableInterrupts();  // unmatched: ignored
  machine.Io().DisableInterrupts();
  machine.Io().DisableInterrupts();
  machine.Io().EnableInterrupts();
  machine.Io().EnableInterrupts();
  machine.RunFor(1s);
  EXPECT_EQ(ticks(), 1u + 1920);
}

// A line that notes each edge's due time.
struct DueLine : RecordingLine {
  void Post(const LineEdge& edge) override {
    RecordingLine::Post(edge);
    Dues.push_back(edge.DueNs);
  }
  std::vector<int64_t> Dues;
};

TEST_F(MachineTest, AnOutsideHoldsChangeIsOneEdgeDueNowPostedAsTheHoldEnds) {
  state.ActivePort = 1;
  for (int i = 0; i < 8; ++i) state.UartPort[i] = static_cast<uint16_t>(0x3F8 + i);
  DueLine line;
  machine.ConnectLine(1, line);
  const size_t before = line.Changes.size();  // the state at connecting
  machine.Io().DisableInterrupts();
  machine.Io().Out(0x3FC, 0x0B);  // DTR, RTS, OUT2
  machine.Io().Out(0x3FC, 0x0A);  // RTS, OUT2
  EXPECT_EQ(line.Changes.size(), before) << "nothing goes out inside the hold";
  machine.Io().EnableInterrupts();
  ASSERT_EQ(line.Changes.size(), before + 1) << "one edge: what the hold left";
  EXPECT_EQ(line.Changes.back().Outputs, LineRts);
  EXPECT_EQ(line.Dues.back(), LineEdge::DueNow);
}

// Both clocks on CLOCK_MONOTONIC: the keyer's run-ahead clock and the every-tick reference.
class MachineRealTimeTest : public testing::TestWithParam<Machine::Stepping> {};

TEST_P(MachineRealTimeTest, TicksOnTheClockThreadUntilStopped) {
  Machine machine(Machine::TimeSource::Real, GetParam());
  KeyerState state;
  std::mutex mutex;
  std::condition_variable enough;
  int ticks = 0;
  machine.SetInterruptVector(0x0C, [&] {
    ServiceUart(state, machine.Io());
    {
      std::lock_guard guard(mutex);
      ++ticks;
    }
    enough.notify_all();
    EndInterrupt(machine.Io());
  });
  machine.Start(Machine::Priority::Normal);
  ActivateTimebase(state, machine.Io());
  {
    std::unique_lock guard(mutex);
    ASSERT_TRUE(enough.wait_for(guard, 10s, [&] { return ticks >= 200; }));
  }
  machine.Stop();
  // Every tick but those raised by an empty transmitter came from a transmitter event. The
  // activation runs with interrupts enabled: a tick that comes between its MCR write and its
  // first byte finds the transmitter idle, and its own byte raises one more at once.
  EXPECT_GE(machine.Statistics().Events, 198u);
}

INSTANTIATE_TEST_SUITE_P(Clocks, MachineRealTimeTest,
                         testing::Values(Machine::Stepping::RunAhead,
                                         Machine::Stepping::EveryTick));

}  // namespace
