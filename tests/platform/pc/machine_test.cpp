#include "platform/pc/machine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "keyer/engine/keyer_state.h"
#include "keyer/engine/timebase.h"
#include "platform/line/modem_line.h"

using namespace std::chrono_literals;

namespace {

constexpr int64_t CharacterNs = 1'000'000'000 / 1920;  // rounded; exact times are k * 1e9 / 1920

struct RecordingLine : ModemLine {
  struct Change {
    uint8_t outputs;
    LineStamp at;
  };
  void SetOutputs(uint8_t outputs, LineStamp at) override { changes.push_back({outputs, at}); }
  uint8_t Inputs(LineStamp) override { return inputs; }
  std::vector<Change> changes;
  uint8_t inputs = LineInputsIdle;
};

struct SilentSpeaker : Speaker {
  void ToneOn(uint16_t) override {}
  void ToneOff() override {}
};

// A keyer on the virtual clock: its tick does the UART service, keys the line on chosen ticks
// and ends the interrupt, as the engine's tick does.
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
    if (keyFrom && ticks() >= keyFrom && ticks() < keyTo) {
      WriteLines(state, machine.Io(), McrKey);
    } else if (keyFrom) {
      WriteLines(state, machine.Io(), McrPtt);
    }
    if (endInterrupt)
      EndInterrupt(machine.Io());
  }
  size_t ticks() const { return tickTimes.size(); }

  Machine machine{Machine::ClockKind::Virtual};
  KeyerState state;
  RecordingLine line;
  SilentSpeaker speaker;
  std::vector<int64_t> tickTimes;
  std::vector<uint64_t> tickNumbers;
  size_t keyFrom = 0, keyTo = 0;
  bool endInterrupt = true;
};

TEST_F(MachineTest, UnclaimedPortsReadFFh) {
  EXPECT_EQ(machine.Io().In(0x300), 0xFF);
  machine.Io().Out(0x300, 0x12);
  EXPECT_EQ(machine.Io().In(0x300), 0xFF);
  EXPECT_EQ(machine.Io().In(0x21), 0xF8);  // the 8259's mask as the PC starts
}

TEST_F(MachineTest, TicksOncePerCharacterTimeOnTheUartsTimeline) {
  Attach(1);
  ActivateTimebase(state, machine.Io());
  machine.RunFor(0ns);  // the first byte's empty holding register is the first tick
  ASSERT_EQ(ticks(), 1u);
  machine.RunFor(1s);
  EXPECT_EQ(ticks(), 1u + 1920);
  machine.RunFor(10s);
  ASSERT_EQ(ticks(), 1u + 1920 * 11);
  for (size_t k = 1; k < ticks(); ++k) {
    ASSERT_EQ(tickTimes[k], static_cast<int64_t>(k * 1'000'000'000 / 1920)) << "tick " << k;
    ASSERT_EQ(tickNumbers[k], k);
  }
}

TEST_F(MachineTest, NoTickAfterDeactivationAndTicksAgainAfterReactivation) {
  Attach(1);
  ActivateTimebase(state, machine.Io());
  machine.RunFor(100ms);
  size_t before = ticks();
  DeactivateTimebase(state, machine.Io(), speaker);
  machine.RunFor(1s);
  EXPECT_EQ(ticks(), before);
  EXPECT_EQ(machine.Io().In(0x21) & 0x10, 0x10);

  ActivateTimebase(state, machine.Io());
  machine.RunFor(0ns);
  EXPECT_EQ(ticks(), before + 1);
  machine.RunFor(1s);
  EXPECT_EQ(ticks(), before + 1 + 1920);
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

TEST_F(MachineTest, LineChangesCarryTheTickOfTheirMcrWrite) {
  Attach(1);
  keyFrom = 10;
  keyTo = 25;
  ActivateTimebase(state, machine.Io());
  machine.RunFor(50ms);
  // Outputs as the ticks wrote them: PTT from the first tick, key down on ticks 10..24.
  ASSERT_EQ(line.changes.size(), 4u);
  EXPECT_EQ(line.changes[0].outputs, 0);  // as connected
  EXPECT_EQ(line.changes[1].outputs, LineRts);
  EXPECT_EQ(line.changes[1].at.tick, 0u);
  EXPECT_EQ(line.changes[2].outputs, LineRts | LineDtr);
  EXPECT_EQ(line.changes[2].at.tick, tickNumbers[9]);
  EXPECT_EQ(line.changes[2].at.timelineNs, tickTimes[9]);
  EXPECT_EQ(line.changes[3].outputs, LineRts);
  EXPECT_EQ(line.changes[3].at.tick, tickNumbers[24]);
  EXPECT_EQ(line.changes[3].at.tick - line.changes[2].at.tick, 15u);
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

TEST(MachineRealTimeTest, TicksOnTheClockThreadUntilStopped) {
  Machine machine(Machine::ClockKind::RealTime);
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
  // Every tick but the one the first byte raised came from a transmitter event.
  EXPECT_GE(machine.Statistics().events, 199u);
}

}  // namespace
