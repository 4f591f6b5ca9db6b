// SPDX-License-Identifier: GPL-3.0-or-later
// How long the keyer's tick takes on its paths. Its budget is one character time at 19200 baud
// (about 521 us); the load of a new message is the longest path.
#include <benchmark/benchmark.h>

#include "keyer/engine/encoder.h"
#include "keyer/engine/keyer_state.h"
#include "keyer/engine/keyer_tick.h"
#include "platform/port_io.h"

namespace {

// Hardware that answers at once: every port reads FFh (no paddle contact).
class QuietHardware final : public PortIo, public Speaker {
 public:
  uint8_t In(uint16_t) override { return 0xFF; }
  void Out(uint16_t port, uint8_t value) override { benchmark::DoNotOptimize(port + value); }
  void DisableInterrupts() override {}
  void EnableInterrupts() override {}
  void ToneOn(uint16_t hz) override { benchmark::DoNotOptimize(hz); }
  void ToneOff() override {}
};

KeyerState& InstalledState() {
  static KeyerState state;
  state = KeyerState{};
  ApplyInstallSettings(state, InstallSettings{});
  return state;
}

void BM_IdleTick(benchmark::State& run) {
  KeyerState& state = InstalledState();
  QuietHardware hardware;
  for (auto _ : run) {
    KeyerTick(state, hardware, hardware);
  }
  benchmark::DoNotOptimize(state.TickCount);
}
BENCHMARK(BM_IdleTick);

// A dash that never ends: its unit count is held at the start.
void BM_TickInsideElement(benchmark::State& run) {
  KeyerState& state = InstalledState();
  QuietHardware hardware;
  state.ElementList[0] = 1;
  state.ElementList[1] = Dash;
  state.ElementIndex = 1;
  for (auto _ : run) {
    state.UnitCount = 0;
    KeyerTick(state, hardware, hardware);
  }
  benchmark::DoNotOptimize(state.ElementIndex);
}
BENCHMARK(BM_TickInsideElement);

// The tick in which the PTT lead ends and an 80-character text of "?" is loaded and encoded.
void BM_WorstTickLoadsEightyQuestionMarks(benchmark::State& run) {
  KeyerState& state = InstalledState();
  QuietHardware hardware;
  state.InputText.Length = 80;
  for (uint8_t& character : state.InputText.Chars) {
    character = '?';
  }
  for (auto _ : run) {
    state.LoadPending = 1;
    state.RepeatOn = 0;
    state.SendLead = static_cast<uint16_t>(state.PttDelayTicks);
    KeyerTick(state, hardware, hardware);
  }
  benchmark::DoNotOptimize(state.ElementList[0]);
}
BENCHMARK(BM_WorstTickLoadsEightyQuestionMarks);

void BM_EncodeTextEightyQuestionMarks(benchmark::State& run) {
  static KeyerText<255> text{};
  static uint16_t list[ElementListCapacity + 1];
  text.Length = 80;
  for (int index = 0; index < 80; ++index) {
    text.Chars[index] = '?';
  }
  for (auto _ : run) {
    EncodeText(text, list);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(list[0]);
}
BENCHMARK(BM_EncodeTextEightyQuestionMarks);

}  // namespace

BENCHMARK_MAIN();
