// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/pc/run_ahead_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/line/virtual_line.h"
#include "tests/platform/pc/clock_station.h"
#include "tests/platform/pc/machine_fakes.h"

using namespace std::chrono_literals;

namespace {

// One step of a schedule: after `Wait`, something from outside happens.
struct Step {
  enum Kind {
    Paddle,    // the contacts become Contacts
    Text,      // command 5 with Words
    Beacon,    // command 5 with a beacon
    Speed,     // command 1 with Argument
    Ratio,     // command Command (7, 8 or 9) with Argument
    Ptt,       // command 2
    Timebase,  // command 16, then command 15 after Argument milliseconds
    Setting,   // command Command (6, 10, 11, 12, 17) with Argument
  };
  std::chrono::nanoseconds Wait;
  Kind What;
  uint8_t Contacts = LineInputsIdle;
  uint8_t Command = 0;
  uint16_t Argument = 0;
  std::string Words;
};

// Seeded schedules of what an operator and a logger do: paddle squeezes, taps and holds across
// elements, texts and beacons, speed and ratio changes, PTT, the timebase off and on again.
std::vector<Step> RandomSchedule(uint32_t seed, int steps) {
  std::mt19937 random(seed);
  auto pick = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  auto nanoseconds = [&](int64_t high) {
    return std::chrono::nanoseconds(std::uniform_int_distribution<int64_t>(0, high)(random));
  };
  const char* words[] = {"CQ", "TEST", "DE", "EE", "5NN", "?", "73", "QRZ", "A", "0", "K"};
  const uint8_t contacts[] = {LineInputsIdle, LineCts | LineDcd, LineCts | LineDsr, LineCts};
  std::vector<Step> schedule;
  for (int i = 0; i < steps; ++i) {
    Step step;
    // Mostly short waits, so that steps fall inside elements, leads and gaps; now and then long.
    int scale = pick(0, 9);
    step.Wait = nanoseconds(scale < 3 ? 2'000'000 : scale < 9 ? 200'000'000 : 3'000'000'000);
    switch (pick(0, 15)) {
      case 0:
      case 1:
      case 2:
      case 3:
      case 4:
        step.What = Step::Paddle;
        step.Contacts = contacts[pick(0, 3)];
        break;
      case 5:
      case 6:
        step.What = Step::Text;
        for (int n = pick(1, 3); n > 0; --n) step.Words += std::string(words[pick(0, 10)]) + " ";
        break;
      case 7:
        step.What = Step::Beacon;
        step.Words = std::string(words[pick(0, 10)]) + "@" + std::to_string(pick(0, 2));
        break;
      case 8:
        step.What = Step::Speed;
        step.Argument = static_cast<uint16_t>(pick(11, 259));
        break;
      case 9:
        step.What = Step::Ratio;
        step.Command = static_cast<uint8_t>(pick(CmdDashRatio, CmdCharPauseRatio));
        step.Argument = static_cast<uint16_t>(pick(0, 60));
        break;
      case 10:
      case 11:
        step.What = Step::Ptt;
        break;
      case 12:
        step.What = Step::Timebase;
        step.Argument = static_cast<uint16_t>(pick(0, 400));
        break;
      default: {
        step.What = Step::Setting;
        const uint8_t settings[] = {CmdPttDelay, CmdVoxDelay, CmdSqueeze, CmdMonitor, CmdTone};
        step.Command = settings[pick(0, 4)];
        step.Argument = step.Command == CmdTone ? static_cast<uint16_t>(pick(0, 1500))
                        : step.Command == CmdPttDelay || step.Command == CmdVoxDelay
                            ? static_cast<uint16_t>(pick(0, 300))
                            : static_cast<uint16_t>(pick(0, 1));
        break;
      }
    }
    schedule.push_back(step);
  }
  return schedule;
}

void Play(ClockStation& station, const std::vector<Step>& schedule) {
  station.Pc.RunFor(5ms);
  for (const Step& step : schedule) {
    station.Pc.RunFor(step.Wait);
    switch (step.What) {
      case Step::Paddle:
        station.Paddle->SetContacts(step.Contacts);
        break;
      case Step::Text:
      case Step::Beacon:
        station.SendText(step.Words);
        break;
      case Step::Speed:
        station.Command(CmdPresetSpeed, step.Argument);
        break;
      case Step::Ratio:
      case Step::Setting:
        station.Command(step.Command, step.Argument);
        break;
      case Step::Ptt:
        station.Command(CmdPttToggle);
        break;
      case Step::Timebase:
        station.Command(CmdDeactivate);
        station.Pc.RunFor(std::chrono::milliseconds(step.Argument));
        station.Command(CmdActivate);
        break;
    }
  }
  station.Paddle->SetContacts(LineInputsIdle);
  station.Pc.RunFor(5s);
}

// Line changes (one per line, with tick and time) that differ first, for a readable failure.
std::string FirstDifference(const std::string& expected, const std::string& actual) {
  size_t at = 0;
  while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
  size_t start = at == 0 ? std::string::npos : expected.rfind('\n', at - 1);
  start = start == std::string::npos ? 0 : start + 1;
  auto around = [&](const std::string& text) {
    return start < text.size() ? text.substr(start, 120) : std::string("(end)");
  };
  return "reference:\n" + around(expected) + "\nrun-ahead:\n" + around(actual);
}

class RunAheadDifferentialTest : public testing::TestWithParam<uint32_t> {};

TEST_P(RunAheadDifferentialTest, GivesWhatTickingEveryTickGivesByteForByte) {
  TempFolder folder{"torba-clock-test"};
  const std::vector<Step> schedule = RandomSchedule(GetParam(), 120);
  ClockStation reference(Machine::Stepping::EveryTick, folder.Path(), "reference");
  ClockStation runAhead(Machine::Stepping::RunAhead, folder.Path(), "run-ahead");
  Play(reference, schedule);
  Play(runAhead, schedule);
  const Machine::ClockStatistics statistics = runAhead.Pc.Statistics();
  const ClockStation::Record expected = reference.Finish();
  const ClockStation::Record actual = runAhead.Finish();

  ASSERT_GT(expected.Protocol.size(), 1000u) << "the schedule keys the line";
  EXPECT_TRUE(expected.Protocol == actual.Protocol)
      << FirstDifference(expected.Protocol, actual.Protocol);
  EXPECT_TRUE(expected.Tone == actual.Tone) << FirstDifference(expected.Tone, actual.Tone);
  EXPECT_TRUE(expected.Vcd == actual.Vcd) << FirstDifference(expected.Vcd, actual.Vcd);
  EXPECT_TRUE(expected.Wav == actual.Wav) << "WAV files differ";
  // It did run ahead, and was taken back by what came from outside.
  EXPECT_GT(statistics.Commits, 0u);
  EXPECT_GT(statistics.CatchUps, 0u);
  EXPECT_EQ(statistics.Stalls, 0u);
}

INSTANTIATE_TEST_SUITE_P(Seeds, RunAheadDifferentialTest, testing::Range(1u, 25u));

}  // namespace

namespace {

// The key's runs from the protocol lines: how long DTR stayed at each value, in nanoseconds.
struct KeyRun {
  bool Down;
  int64_t Ns;
};
std::vector<KeyRun> KeyRuns(const std::string& protocol) {
  std::vector<KeyRun> runs;
  std::istringstream lines(protocol);
  bool down = false;
  int64_t since = -1;
  for (std::string text; std::getline(lines, text);) {
    LineStamp at;
    uint8_t outputs;
    if (!ParseLineChange(text, &at, &outputs) || !(outputs & LineRts)) {
      since = -1;  // PTT off: the text is over
      continue;
    }
    const bool now = outputs & LineDtr;
    if (since >= 0 && now != down) {
      runs.push_back({down, at.TimelineNs - since});
    }
    if (since < 0 || now != down) {
      since = at.TimelineNs;
      down = now;
    }
  }
  return runs;
}

TEST(RunAheadStallTest, AStallLengthensTheElementItCutAndLeavesEveryOtherIntact) {
  TempFolder folder{"torba-clock-test"};
  std::vector<KeyRun> runs[2];
  uint64_t stalls[2];
  for (int stalled = 0; stalled < 2; ++stalled) {
    ClockStation station(Machine::Stepping::RunAhead, folder.Path(),
                         stalled ? "stalled" : "steady");
    station.Pc.RunFor(10ms);
    station.SendText("PARIS PARIS");
    station.Pc.RunFor(1234ms);  // inside the text
    if (stalled) {
      station.Pc.SkipFor(2s);  // the process is stopped: the clock does not run
    }
    station.Pc.RunFor(10s);
    stalls[stalled] = station.Pc.Statistics().Stalls;
    runs[stalled] = KeyRuns(station.Finish().Protocol);
  }
  EXPECT_EQ(stalls[0], 0u);
  EXPECT_EQ(stalls[1], 1u);
  ASSERT_EQ(runs[0].size(), runs[1].size()) << "no element lost";
  ASSERT_EQ(runs[0].size(), 2u * 28);  // the lead, then 28 elements, each keyed and then a gap
  int lengthened = 0;
  for (size_t i = 0; i < runs[0].size(); ++i) {
    EXPECT_EQ(runs[0][i].Down, runs[1][i].Down) << "run " << i;
    if (runs[1][i].Ns != runs[0][i].Ns) {
      ++lengthened;
      // Longer by the stall less what was left of the run when it began: the clock learns of
      // a stall only when it wakes for the run's end.
      EXPECT_GE(runs[1][i].Ns - runs[0][i].Ns, 2'000'000'000 - runs[0][i].Ns) << "run " << i;
      EXPECT_LE(runs[1][i].Ns - runs[0][i].Ns, 2'000'000'000) << "run " << i;
    }
  }
  EXPECT_EQ(lengthened, 1) << "only the element the stall cut gets longer";
}

}  // namespace

namespace {

TEST(RunAheadStallTest, ADeviceThatLagsDelaysTheKeyingInsteadOfReceivingABurst) {
  TempFolder folder{"torba-clock-test"};
  std::vector<KeyRun> runs[2];
  for (int lagging = 0; lagging < 2; ++lagging) {
    ClockStation station(Machine::Stepping::RunAhead, folder.Path(),
                         lagging ? "lagging" : "steady");
    station.Pc.RunFor(10ms);
    station.SendText("EE");
    station.Paddle->Lagging = lagging;  // it has not taken PTT on yet
    station.Pc.RunFor(300ms);
    const std::string during = station.Paddle->Protocol;
    station.Paddle->Lagging = false;
    station.Pc.RunFor(3s);
    if (lagging) {
      EXPECT_EQ(std::count(during.begin(), during.end(), '\n'), 2) << "nothing after PTT on";
      EXPECT_EQ(station.Pc.Statistics().Stalls, 1u);
    }
    runs[lagging] = KeyRuns(station.Finish().Protocol);
  }
  ASSERT_EQ(runs[1].size(), runs[0].size());
  // The lead waits for the device; every element after it has its length.
  EXPECT_GE(runs[1][0].Ns, 300'000'000 - 11'000'000);
  for (size_t i = 1; i < runs[0].size(); ++i) {
    EXPECT_EQ(runs[1][i].Ns, runs[0][i].Ns) << "run " << i;
  }
}

}  // namespace

namespace {

constexpr uint64_t TicksBetweenKeptStates = RunAheadSchedule::CheckpointNs * 1920 / 1'000'000'000;

// An idle keyer plans a second ahead; a command late in that second brings the machine to its
// present from the last state the plan kept, not from the plan's start.
TEST(RunAheadCatchUpTest, AnOutsideHoldLateInALongPlanRunsOnlyTheEventsSinceTheLastStateKept) {
  TempFolder folder{"torba-clock-test"};
  ClockStation station(Machine::Stepping::RunAhead, folder.Path(), "idle");
  station.Pc.RunFor(10ms);
  station.Pc.Io().DisableInterrupts();  // the next long plan starts a kept state after this
  station.Pc.Io().EnableInterrupts();
  station.Pc.RunFor(900ms);
  const uint64_t before = station.Pc.Statistics().Events;
  station.Pc.Io().DisableInterrupts();
  station.Pc.Io().EnableInterrupts();
  const uint64_t ran = station.Pc.Statistics().Events - before;
  EXPECT_GT(ran, 0u);
  EXPECT_LE(ran, TicksBetweenKeptStates + 1) << "of the 1668 ticks since the plan began";
}

// The plan after an outside hold runs only as far as the next kept state, so that the clock
// does not keep the holding thread's processor for a second's plan; the one after it looks a
// whole second ahead again, so that an idle keyer still wakes once a second.
TEST(RunAheadCatchUpTest, ThePlanAfterAnOutsideHoldLooksAheadOnlyToTheNextStateKept) {
  TempFolder folder{"torba-clock-test"};
  ClockStation station(Machine::Stepping::RunAhead, folder.Path(), "idle");
  station.Pc.RunFor(10ms);
  station.Pc.Io().DisableInterrupts();
  station.Pc.Io().EnableInterrupts();
  const uint64_t before = station.Pc.Statistics().Events;
  station.Pc.RunFor(1ns);  // the clock's next look: one plan
  const uint64_t planned = station.Pc.Statistics().Events - before;
  EXPECT_GT(planned, 0u);
  EXPECT_LE(planned, TicksBetweenKeptStates + 1);
  const uint64_t wakeups = station.Pc.Statistics().Wakeups;
  station.Pc.RunFor(3s);
  // At the end of the short plan, then once a second.
  EXPECT_LE(station.Pc.Statistics().Wakeups - wakeups, 5u);
}

}  // namespace

namespace {

// Notes, for every edge, when it reached the line's clients against when it was due.
struct Arrivals : EdgeObserver {
  void Reached(const LineEdge& edge, int64_t reachedNs) override {
    std::lock_guard guard(Mutex);
    Seen.push_back({edge.At.TimelineNs, reachedNs});
    Done.notify_all();
  }
  std::mutex Mutex;
  std::condition_variable Done;
  std::vector<std::pair<int64_t, int64_t>> Seen;  // (timeline, CLOCK_MONOTONIC)
};

TEST(RunAheadRealTimeTest, NoChangeReachesTheLineBeforeItsTime) {
  Arrivals arrivals;
  std::string notice;
  std::unique_ptr<VirtualLine> line = VirtualLine::Open("", &notice);
  ASSERT_TRUE(line) << notice;
  line->ObserveEdges(&arrivals);
  KeyerState state;
  ApplyInstallSettings(state, {});
  state.SpeedDivisor = 2;
  Machine machine(Machine::TimeSource::Real);
  SpeakerTones speaker(machine.Io());
  machine.AddHandlerState(&state, sizeof state);
  machine.ConnectLine(1, *line);
  machine.SetInterruptVector(0x0C, [&] { KeyerTick(state, machine.Io(), speaker); });
  machine.Start(Machine::Priority::Normal);
  ActivateTimebase(state, machine.Io());
  machine.Io().DisableInterrupts();
  const char text[] = "EISH5";
  state.InputText.Length = sizeof text - 1;
  std::memcpy(state.InputText.Chars, text, state.InputText.Length);
  state.LoadPending = 1;
  WriteLines(state, machine.Io(), McrPtt);
  machine.Io().EnableInterrupts();
  {
    std::unique_lock guard(arrivals.Mutex);
    // PTT on, 15 dots down and up, PTT off, after the connection's state.
    ASSERT_TRUE(arrivals.Done.wait_for(guard, 20s, [&] { return arrivals.Seen.size() >= 33; }));
  }
  machine.Stop();
  const int64_t origin = machine.Statistics().TimelineOrigin;
  std::lock_guard guard(arrivals.Mutex);
  for (size_t i = 2; i < arrivals.Seen.size(); ++i) {  // those of the tick, not of commands
    EXPECT_GE(arrivals.Seen[i].second, origin + arrivals.Seen[i].first) << "change " << i;
  }
}

}  // namespace
