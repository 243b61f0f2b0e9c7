// How long start-up spends drawing the 36 frame bitmaps.
#include <benchmark/benchmark.h>

#include "frames/frames.h"

static void BM_DrawAllFrames(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(osmindel::frames::DrawAllFrames());
  state.SetLabel("36 frames");
}
BENCHMARK(BM_DrawAllFrames)->Unit(benchmark::kMillisecond);

// Holder 32 is set 1, position 13 (31 / 18 and 31 % 18): the control block turned 50 degrees and
// the valve at its largest lift, 30 pixels.
static void BM_DrawOneFrame(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(osmindel::frames::DrawFrame(32));
}
BENCHMARK(BM_DrawOneFrame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
