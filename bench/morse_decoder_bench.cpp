// SPDX-License-Identifier: GPL-3.0-or-later
// What reading a transmission costs the monitor: each key edge refits the timing to the recent
// marks and spaces, and a refresh of the line reads only the characters still open, so neither
// grows with the transmission. Marks of "PARIS " repeated at the keyer's built-in speed, up to
// the decoder's capacity.

#include <benchmark/benchmark.h>

#include <string>

#include "platform/line/morse_decoder.h"

namespace {

// Keys `marks` marks into decoder; the tick after the last edge.
uint64_t Key(MorseDecoder& decoder, size_t marks) {
  const std::string paris = ".--. .- .-. .. ... /";  // '/' a word's space
  uint64_t tick = 0;
  size_t keyed = 0;
  while (keyed < marks) {
    for (size_t i = 0; i < paris.size() && keyed < marks; ++i) {
      const char element = paris[i];
      if (element == ' ') {
        tick += 240;  // a character's pause beyond the element gap
      } else if (element == '/') {
        tick += 720;
      } else {
        decoder.KeyDown(tick);
        tick += element == '.' ? 79 : 239;
        decoder.KeyUp(tick);
        tick += 81;
        ++keyed;
      }
    }
  }
  return tick;
}

// One refresh of the monitor's line late in a transmission.
void BM_TextAfterMarks(benchmark::State& state) {
  MorseDecoder decoder;
  Key(decoder, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(decoder.Text(UINT64_MAX / 2));
  }
}
// 40 and 400 marks: about the 8 and 80 characters of a short and the longest text.
BENCHMARK(BM_TextAfterMarks)
    ->Arg(40)
    ->Arg(400)
    ->Arg(MorseDecoder::Capacity)
    ->Unit(benchmark::kMicrosecond);

// Every edge of a whole transmission; items are marks.
void BM_KeyTransmission(benchmark::State& state) {
  const auto marks = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    MorseDecoder decoder;
    Key(decoder, marks);
    benchmark::DoNotOptimize(decoder.Final());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_KeyTransmission)
    ->Arg(40)
    ->Arg(400)
    ->Arg(MorseDecoder::Capacity)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
