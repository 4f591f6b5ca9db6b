// What the run-ahead clock spends on its plans: the keyer's tick run through the port bus and
// the device models, on a copy of the machine's state, for a second of machine time. Idle, this
// is nearly all the CPU the resident keyer uses; the every-tick clock on the same second beside
// it.
#include <benchmark/benchmark.h>

#include <chrono>

#include "keyer/engine/keyer_state.h"
#include "keyer/engine/keyer_tick.h"
#include "keyer/engine/timebase.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker_tones.h"

namespace {

constexpr double TicksASecond = 1920;

void IdleSecond(benchmark::State& run, Machine::ClockKind kind) {
  Machine machine(kind);
  KeyerState state;
  ApplyInstallSettings(state, {});
  SpeakerTones speaker(machine.Io());
  machine.AddHandlerState(&state, sizeof state);
  machine.SetInterruptVector(0x0C, [&] { KeyerTick(state, machine.Io(), speaker); });
  ActivateTimebase(state, machine.Io());
  machine.RunFor(std::chrono::seconds(1));
  for (auto _ : run) {
    machine.RunFor(std::chrono::seconds(1));
  }
  benchmark::DoNotOptimize(state.TickCount);
  run.counters["ns/tick"] =
      benchmark::Counter(TicksASecond * static_cast<double>(run.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_IdleSecondRunAhead(benchmark::State& run) {
  IdleSecond(run, Machine::ClockKind::VirtualRunAhead);
}
BENCHMARK(BM_IdleSecondRunAhead)->Unit(benchmark::kMicrosecond);

void BM_IdleSecondEveryTick(benchmark::State& run) {
  IdleSecond(run, Machine::ClockKind::Virtual);
}
BENCHMARK(BM_IdleSecondEveryTick)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
