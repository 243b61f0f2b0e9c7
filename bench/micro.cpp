// The pure parts, timed with Google Benchmark: a turn of the loop with a toolkit that does
// nothing, the handlers as the pointer and the keyboard reach them, the drawing of the
// frames, what preparing a frame at start-up costs, and the ways a picture could be put
// into the window surface (a blit from a frame kept in the window's format, in 8 bits or
// in 1 bit a pixel, or an expansion of the 1-bit rows through a table).
#include "bench/micro.h"

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "animation/animation.h"
#include "app/form1.h"
#include "app/pointer.h"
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
  void YieldToEvents() override {}
  void ClearWindow() override {}
  [[noreturn]] void EndProcess() override { std::abort(); }
  std::int64_t NowNanos() override { return now_ += 1000; }
  void WaitUntil(std::int64_t deadline_nanos) override { benchmark::DoNotOptimize(deadline_nanos); }

 private:
  std::array<Picture, kImageHolders> pictures_;
  std::int64_t now_ = 0;
};

void Turn(benchmark::State& state, double k) {
  QuietToolkit toolkit;
  Animation animation(toolkit);
  animation.StartUp();
  animation.state().k = k;
  for (auto _ : state) {
    animation.Turn();
    benchmark::DoNotOptimize(animation.state());
  }
}
BENCHMARK_CAPTURE(Turn, no_pause, -1.0);
BENCHMARK_CAPTURE(Turn, with_pause, 80'000.0);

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
  int y = 2;
  for (auto _ : state) {
    pointer.Motion(120, y, 0, 0);
    y = y == 281 ? 2 : y + 1;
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

// One 249 × 280 blit into a surface of the window's format (32 bits, as on a 24-bit
// screen) from a frame held in `format`, going round 36 frames as the loop does.
void Blit(benchmark::State& state, std::uint32_t format) {
  SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, 253, 282, 32, SDL_PIXELFORMAT_RGB888);
  std::vector<SDL_Surface*> frames;
  for (const frames::BmpFile& bmp : frames::DrawAllFrames()) {
    SDL_Surface* decoded = SDL_LoadBMP_RW(SDL_RWFromConstMem(bmp.data(), static_cast<int>(bmp.size())), 1);
    if (decoded == nullptr) break;
    if (format == SDL_PIXELFORMAT_INDEX1MSB) {
      frames.push_back(decoded);
      continue;
    }
    frames.push_back(SDL_ConvertSurfaceFormat(decoded, format, 0));
    SDL_FreeSurface(decoded);
  }
  if (target == nullptr || frames.size() != 36 || frames.back() == nullptr) {
    state.SkipWithError("cannot make the surfaces");
    return;
  }
  std::size_t next = 0;
  for (auto _ : state) {
    SDL_Rect source{0, 0, 249, 280}, place{2, 2, 249, 280};
    SDL_BlitSurface(frames[next], &source, target, &place);
    next = (next + 1) % frames.size();
    benchmark::DoNotOptimize(target->pixels);
  }
  for (SDL_Surface* frame : frames) SDL_FreeSurface(frame);
  SDL_FreeSurface(target);
}
BENCHMARK_CAPTURE(Blit, from_32_bits, SDL_PIXELFORMAT_RGB888)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Blit, from_8_bits, SDL_PIXELFORMAT_INDEX8)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Blit, from_1_bit, SDL_PIXELFORMAT_INDEX1MSB)->Unit(benchmark::kMicrosecond);

// The start-up work that showing frames from their 1-bit rows saves, per frame: decoding
// the bitmap and converting it to the window's format, as an earlier toolkit did for all 36.
void PrepareFrame(benchmark::State& state) {
  const frames::BmpFile bmp = frames::DrawFrame(1);
  for (auto _ : state) {
    SDL_Surface* decoded = SDL_LoadBMP_RW(SDL_RWFromConstMem(bmp.data(), static_cast<int>(bmp.size())), 1);
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(decoded, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(decoded);
    benchmark::DoNotOptimize(converted->pixels);
    SDL_FreeSurface(converted);
  }
}
BENCHMARK(PrepareFrame)->Unit(benchmark::kMicrosecond);

// What the first touch of fresh memory costs on this machine: 36 frames of 250 × 280 at
// 32 bits, mapped, written once and unmapped (the converted frames are never freed, so at
// start-up each of their pages is a fresh one).
void FirstTouchOfConvertedFrames(benchmark::State& state) {
  constexpr std::size_t kBytes = std::size_t{36} * 250 * 280 * 4;
  for (auto _ : state) {
    void* memory = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::memset(memory, 0xFF, kBytes);
    benchmark::DoNotOptimize(memory);
    munmap(memory, kBytes);
  }
}
BENCHMARK(FirstTouchOfConvertedFrames)->Unit(benchmark::kMillisecond);

// The frame's 1-bit rows put straight into a 32-bit surface, eight pixels a look-up,
// going round the 36 frames: the toolkit's way of showing a frame, without the window.
void ExpandOneBit(benchmark::State& state) {
  const std::vector<frames::BmpFile> bitmaps = frames::DrawAllFrames();
  static std::uint32_t runs[256][8];
  for (int byte = 0; byte < 256; ++byte)
    for (int bit = 0; bit < 8; ++bit) runs[byte][bit] = (byte & (0x80 >> bit)) != 0 ? 0xFFFFFF : 0x000000;
  std::vector<std::uint32_t> surface(253 * 282);
  std::size_t next = 0;
  for (auto _ : state) {
    const frames::BmpFile& bmp = bitmaps[next];
    next = (next + 1) % bitmaps.size();
    for (int y = 0; y < 280; ++y) {
      const std::uint8_t* row = bmp.data() + frames::kBmpHeaderSize + (279 - y) * frames::kBmpRowBytes;
      std::uint32_t* out = surface.data() + (y + 2) * 253 + 2;
      for (int byte = 0; byte < 31; ++byte) std::memcpy(out + 8 * byte, runs[row[byte]], sizeof runs[0]);
      out[248] = runs[row[31]][0];
    }
    benchmark::DoNotOptimize(surface.data());
  }
}
BENCHMARK(ExpandOneBit)->Unit(benchmark::kMicrosecond);

class Collector : public benchmark::BenchmarkReporter {
 public:
  explicit Collector(std::vector<MicroResult>* into) : into_(into) {}
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      into_->push_back({run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args),
                        seconds * 1e9});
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
