// SPDX-License-Identifier: GPL-3.0-or-later
// What the run-ahead clock spends on its plans: the keyer's tick run through the port bus and
// the device models, on a copy of the machine's state, for a second of machine time. Idle, this
// is nearly all the CPU the resident keyer uses; the every-tick clock on the same second beside
// it. And what a command pays to bring the machine to its present when it comes late in a plan
// (the idle keyer plans a second ahead), before it can touch a port.
#include <benchmark/benchmark.h>

#include <chrono>

#include "keyer/engine/keyer_state.h"
#include "keyer/engine/keyer_tick.h"
#include "keyer/engine/timebase.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker_tones.h"

namespace {

constexpr double TicksASecond = 1920;

// The keyer installed on a machine with the given clock, its timebase running.
struct IdleKeyer {
  explicit IdleKeyer(Machine::Stepping stepping)
      : machine(Machine::TimeSource::Virtual, stepping), speaker(machine.Io()) {
    ApplyInstallSettings(state, {});
    machine.AddHandlerState(&state, sizeof state);
    machine.SetInterruptVector(0x0C, [this] { KeyerTick(state, machine.Io(), speaker); });
    ActivateTimebase(state, machine.Io());
    machine.RunFor(std::chrono::seconds(1));
  }
  Machine machine;
  KeyerState state;
  SpeakerTones speaker;
};

void IdleSecond(benchmark::State& run, Machine::Stepping kind) {
  IdleKeyer keyer(kind);
  Machine& machine = keyer.machine;
  KeyerState& state = keyer.state;
  for (auto _ : run) {
    machine.RunFor(std::chrono::seconds(1));
  }
  benchmark::DoNotOptimize(state.TickCount);
  run.counters["ns/tick"] =
      benchmark::Counter(TicksASecond * static_cast<double>(run.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_IdleSecondRunAhead(benchmark::State& run) {
  IdleSecond(run, Machine::Stepping::RunAhead);
}
BENCHMARK(BM_IdleSecondRunAhead)->Unit(benchmark::kMicrosecond);

void BM_IdleSecondEveryTick(benchmark::State& run) {
  IdleSecond(run, Machine::Stepping::EveryTick);
}
BENCHMARK(BM_IdleSecondEveryTick)->Unit(benchmark::kMicrosecond);

// A hold of the interrupt lock from outside, as a command takes it, 0.9 s into a plan.
void BM_CommandCatchesUpLateInAPlan(benchmark::State& run) {
  IdleKeyer keyer(Machine::Stepping::RunAhead);
  for (auto _ : run) {
    run.PauseTiming();
    keyer.machine.RunFor(std::chrono::milliseconds(900));
    run.ResumeTiming();
    keyer.machine.Io().DisableInterrupts();
    keyer.machine.Io().EnableInterrupts();
  }
}
BENCHMARK(BM_CommandCatchesUpLateInAPlan)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
