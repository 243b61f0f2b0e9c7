// The pure parts, timed with Google Benchmark: a turn of the loop with a toolkit that does
// nothing, the handlers as the pointer and the keyboard reach them, the drawing of the
// frames, what converting the frames at start-up would cost in fresh memory, and the
// client's share of the ways to show a frame (the expansion of the 1-bit rows into 32-bit
// pixels, the turning of the rows top-down).
#include "bench/micro.h"

#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "animation/animation.h"
#include "app/form1.h"
#include "app/pointer.h"
#include "bench/frame_pixels.h"
#include "frames/frames.h"
#include "input/input.h"

namespace osmindel::bench {

namespace {

class QuietToolkit : public Toolkit {
 public:
  QuietToolkit() {
    for (int i = 0; i < kImageHolders; ++i) pictures_[i].holder = i + 1;
  }
  const Picture* ImagePicture(int holder) override { return &pictures_.at(holder - 1); }
  void ShowPicture(const Picture* picture) override { benchmark::DoNotOptimize(picture); }
  std::int64_t NextRefresh() override { return now_ + 16'666'667; }
  void TakeEvents() override {}
  bool Sleep(std::int64_t wake) override {
    now_ = std::max(now_, wake);
    return true;
  }
  void ClearWindow() override {}
  [[noreturn]] void EndProcess() override { std::abort(); }
  std::int64_t NowNanos() override { return now_ += step; }
  std::int64_t step = 1000;  // how far the clock goes on between two looks

 private:
  std::array<Picture, kImageHolders> pictures_;
  std::int64_t now_ = 0;
};

void Turn(benchmark::State& state, double k) {
  QuietToolkit toolkit;
  Form1 form(toolkit);
  Animation& animation = form.animation();
  animation.StartUp();
  animation.state().k = k;
  for (auto _ : state) {
    animation.Turn();
    benchmark::DoNotOptimize(animation.state());
  }
}
BENCHMARK_CAPTURE(Turn, no_pause, -1.0);
BENCHMARK_CAPTURE(Turn, with_pause, input::kMouseModePace);

// A turn of a batch, due before the last look at the clock: what each of the tens of
// thousands a refresh costs at the fastest pace.
void BatchedTurn(benchmark::State& state) {
  QuietToolkit toolkit;
  Form1 form(toolkit);
  Animation& animation = form.animation();
  animation.StartUp();
  animation.state().k = 0;
  toolkit.step = 100'000'000;  // each look at the clock finds 400,000 turns due
  for (auto _ : state) {
    animation.Turn();
    benchmark::DoNotOptimize(animation.state());
  }
}
BENCHMARK(BatchedTurn);

void KeyPress(benchmark::State& state) {
  QuietToolkit toolkit;
  Form1 form(toolkit);
  const std::int16_t keys[] = {'+', '-', '*', '/', ' ', ',', '.', 'q'};
  std::size_t next = 0;
  for (auto _ : state) {
    form.KeyPress(keys[next]);
    next = (next + 1) % std::size(keys);
    benchmark::DoNotOptimize(form.animation().state());
  }
}
BENCHMARK(KeyPress);

// A pointer move over the picture as the toolkit layer delivers it.
void PointerMove(benchmark::State& state, bool mouse_mode) {
  QuietToolkit toolkit;
  Form1 form(toolkit);
  form.animation().state().nm = mouse_mode ? 1 : 0;
  PointerTranslator pointer(form);
  int y = kBorder;
  for (auto _ : state) {
    pointer.Motion(120, y, 0, 0);
    y = y == kClientHeight - 1 ? kBorder : y + 1;
    benchmark::DoNotOptimize(form.animation().state());
  }
}
BENCHMARK_CAPTURE(PointerMove, normal_mode, false);
BENCHMARK_CAPTURE(PointerMove, mouse_mode, true);

void Click(benchmark::State& state) {
  QuietToolkit toolkit;
  Form1 form(toolkit);
  PointerTranslator pointer(form);
  std::uint32_t time = 0;
  for (auto _ : state) {
    time += 1000;  // far enough apart to be no double click
    pointer.Press(120, 120, 1, time);
    pointer.Release(120, 120, 1, false);
    benchmark::DoNotOptimize(form.animation().state());
  }
}
BENCHMARK(Click);

void DrawAllFrames(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(frames::DrawAllFrames());
}
BENCHMARK(DrawAllFrames)->Unit(benchmark::kMillisecond);

// What the first touch of fresh memory costs on this machine: 36 frames of 250 × 280 at
// 32 bits, mapped, written once and unmapped (the converted frames are never freed, so at
// start-up each of their pages is a fresh one).
void FirstTouchOfConvertedFrames(benchmark::State& state) {
  constexpr std::size_t kBytes = std::size_t{frames::kFrameCount} * frames::kFrameWidth * frames::kFrameHeight * 4;
  for (auto _ : state) {
    void* memory = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::memset(memory, 0xFF, kBytes);
    benchmark::DoNotOptimize(memory);
    munmap(memory, kBytes);
  }
}
BENCHMARK(FirstTouchOfConvertedFrames)->Unit(benchmark::kMillisecond);

// A frame's 1-bit rows expanded into 32-bit pixels, eight a table look-up, going round
// the 36 frames: the client's share of showing a frame through a shared 32-bit image.
void ExpandOneBit(benchmark::State& state) {
  const std::vector<frames::BmpFile> bitmaps = frames::DrawAllFrames();
  const FrameExpander expander(0xFFFFFF, 0x000000);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kInnerWidth) * frames::kFrameHeight);
  std::size_t next = 0;
  for (auto _ : state) {
    expander.Expand(bitmaps[next], pixels.data(), kInnerWidth);
    next = (next + 1) % bitmaps.size();
    benchmark::DoNotOptimize(pixels.data());
  }
}
BENCHMARK(ExpandOneBit)->Unit(benchmark::kMicrosecond);

// A frame's rows turned top-down, as an XYBitmap image takes them: what sending a frame
// as a bitmap would cost the client each time if the rows were not kept that way.
void TopDownRowsOfAFrame(benchmark::State& state) {
  const frames::BmpFile bmp = frames::DrawFrame(1);
  for (auto _ : state) benchmark::DoNotOptimize(TopDownRows(bmp));
}
BENCHMARK(TopDownRowsOfAFrame)->Unit(benchmark::kMicrosecond);

class Collector : public benchmark::BenchmarkReporter {
 public:
  explicit Collector(std::vector<MicroResult>* into) : into_(into) {}
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      into_->push_back(
          {run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args), seconds * 1e9});
    }
  }

 private:
  std::vector<MicroResult>* into_;
};

}  // namespace

std::vector<MicroResult> RunMicroBenchmarks() {
  std::vector<std::string> args{"osmindel_bench", "--benchmark_min_time=0.05", "--benchmark_repetitions=7",
                                "--benchmark_report_aggregates_only=true"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  int argc = static_cast<int>(argv.size());
  benchmark::Initialize(&argc, argv.data());
  std::vector<MicroResult> results;
  Collector collector(&results);
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  return results;
}

}  // namespace osmindel::bench
