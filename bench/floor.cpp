// The floor the benchmark measures the program against: a bare SDL program of the same
// kind, with none of the program's own work. It opens a window of the same size on the
// same X11 framebuffer path, blits one 250 × 280 frame into it and updates the window,
// and drains the events.
//
//   osmindel_bench_floor show FRAME.bmp
//       shows the frame, then waits on events until killed (start-up and memory)
//   osmindel_bench_floor turns FRAME.bmp OTHER.bmp COUNT [PAUSE_NS]
//       then COUNT turns of blit + update + drain, the two frames taking turns, each
//       followed by a wait of PAUSE_NS (0: none) to an absolute deadline with 1 ns of
//       timer slack, as the program waits; prints "turn_ns <median> <p10> <p90>" and ends
#include <SDL.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 253, kHeight = 282;
constexpr int kFrameLeft = 2, kFrameTop = 2, kFrameWidth = 250, kFrameHeight = 280;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "osmindel_bench_floor: %s: %s\n", what, SDL_GetError());
  std::exit(1);
}

std::int64_t Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

SDL_Surface* Load(const char* path, const SDL_PixelFormat* format) {
  SDL_Surface* decoded = SDL_LoadBMP(path);
  if (decoded == nullptr) Fail("cannot read the frame");
  SDL_Surface* converted = SDL_ConvertSurface(decoded, format, 0);
  SDL_FreeSurface(decoded);
  if (converted == nullptr) Fail("cannot convert the frame");
  return converted;
}

void Show(SDL_Window* window, SDL_Surface* target, SDL_Surface* frame) {
  SDL_Rect source{0, 0, kFrameWidth, kFrameHeight};
  SDL_Rect place{kFrameLeft, kFrameTop, kFrameWidth, kFrameHeight};
  if (SDL_BlitSurface(frame, &source, target, &place) != 0) Fail("cannot blit");
  place = {kFrameLeft, kFrameTop, kFrameWidth, kFrameHeight};
  if (SDL_UpdateWindowSurfaceRects(window, &place, 1) != 0) Fail("cannot update the window");
}

void Drain() {
  SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool turns = (argc == 5 || argc == 6) && std::strcmp(argv[1], "turns") == 0;
  if (!turns && !(argc == 3 && std::strcmp(argv[1], "show") == 0)) {
    std::fprintf(stderr, "usage: osmindel_bench_floor show FRAME.bmp | turns FRAME.bmp OTHER.bmp COUNT [PAUSE_NS]\n");
    return 2;
  }
  // The same driver and framebuffer path as the program.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) Fail("cannot start SDL");
  SDL_Window* window = SDL_CreateWindow("osmindel floor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        kWidth, kHeight, SDL_WINDOW_HIDDEN);
  if (window == nullptr) Fail("cannot open the window");
  SDL_Surface* target = SDL_GetWindowSurface(window);
  if (target == nullptr) Fail("cannot get the window surface");
  SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 255, 255, 255));
  SDL_Surface* frames[2] = {Load(argv[2], target->format), nullptr};
  SDL_Rect source{0, 0, kFrameWidth, kFrameHeight};
  SDL_Rect place{kFrameLeft, kFrameTop, kFrameWidth, kFrameHeight};
  SDL_BlitSurface(frames[0], &source, target, &place);
  SDL_ShowWindow(window);
  if (SDL_UpdateWindowSurface(window) != 0) Fail("cannot update the window");

  if (!turns) {
    SDL_Event event;
    for (;;) {
      if (SDL_WaitEvent(&event) == 0) Fail("lost the events");
      Drain();
    }
  }

  frames[1] = Load(argv[3], target->format);
  const int count = std::max(10, std::atoi(argv[4]));
  const std::int64_t pause = argc == 6 ? std::atoll(argv[5]) : 0;
  prctl(PR_SET_TIMERSLACK, 1UL);
  std::vector<std::int64_t> periods;
  periods.reserve(static_cast<std::size_t>(count));
  std::int64_t last = Now();
  for (int i = 0; i < count; ++i) {
    Show(window, target, frames[(i + 1) % 2]);
    if (pause > 0) {
      const std::int64_t deadline = Now() + pause;
      const timespec until{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
      }
    }
    Drain();
    const std::int64_t now = Now();
    periods.push_back(now - last);
    last = now;
  }
  std::sort(periods.begin(), periods.end());
  const auto at = [&](double q) { return periods[static_cast<std::size_t>(q * (periods.size() - 1))]; };
  std::printf("turn_ns %lld %lld %lld\n", static_cast<long long>(at(0.5)), static_cast<long long>(at(0.1)),
              static_cast<long long>(at(0.9)));
  return 0;
}
