// The floor the benchmark measures the program against: a bare Xlib client that shows the
// same 36 frames in a window of the same size, in a loop of the same shape, with none of
// the program's own work. It shows a frame the cheapest way measured (bench/frame_paths.cpp;
// --path picks another) and sends nothing when the frame is the one already on show.
//
//   osmindel_bench_floor [--path=WAY] show
//       shows the first frame, then waits on events until killed, repainting on expose
//       (start-up and memory)
//   osmindel_bench_floor [--path=WAY] turns COUNT K [still]
//       COUNT turns (0: until killed) of the program's loop at pace K: show the next frame
//       of the 36 (with `still`, the first one each time, which sends nothing after the
//       first) and flush it, wait to an absolute deadline K + 1 counting steps on (none for
//       K < 0), with 1 ns of timer slack as the program waits, handle the queued events
//       and flush what they sent (nothing, unless an expose repainted). One write a turn.
//       Then prints "turn_ns <median> <p10> <p90>", the median wait "wait_ns <median>"
//       (from its start to its return), and, per turn, its own processor
//       time and the X server's (stat, then run time: ProcessorTimeOf)
//       "cpu_ns <client> <server stat> <server run>", and ends.
// WAY is one of copyplane, shm, putimage, shmbitmap (bench/bare_window.h).
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "animation/animation.h"  // before Xlib, whose KeyPress is a macro
#include "bench/bare_window.h"
#include "frames/frames.h"

namespace osmindel::bench {
namespace {

// The way the floor shows a frame unless told otherwise: the cheapest for client and
// server together in bench/frame_paths.cpp's figures.
constexpr FramePath kCheapestPath = FramePath::kShmPutImage;

std::int64_t Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

class Floor {
 public:
  explicit Floor(FramePath path) : window_("osmindel floor"), bitmaps_(frames::DrawAllFrames()) {
    painter_ = MakePainter(path, window_, bitmaps_);
    ShowFrame(0);
  }

  // Sends the frame and flushes, so that the server draws it while the loop waits; the
  // flush at the end of the turn then finds nothing to send.
  void ShowFrame(int index) {
    if (index == on_show_) return;  // already on screen: an expose alone repaints it
    on_show_ = index;
    painter_->Show(index);
    XFlush(window_.display());
  }

  void HandleQueued() {
    Display* display = window_.display();
    for (int pending = XEventsQueued(display, QueuedAfterReading); pending > 0; --pending) {
      XEvent event;
      XNextEvent(display, &event);
      Handle(event);
    }
    XFlush(display);
  }

  BareWindow& window() { return window_; }

  [[noreturn]] void WaitOnEvents() {
    for (;;) {
      XEvent event;
      XNextEvent(window_.display(), &event);
      Handle(event);
      HandleQueued();
    }
  }

 private:
  void Handle(const XEvent& event) {
    if (painter_->Take(event)) return;
    if (event.type == Expose && event.xexpose.count == 0) {
      painter_->Show(on_show_);
    }
  }

  BareWindow window_;
  std::vector<frames::BmpFile> bitmaps_;
  std::unique_ptr<FramePainter> painter_;
  int on_show_ = -1;
};

int Usage() {
  std::fprintf(stderr, "usage: osmindel_bench_floor [--path=WAY] show | turns COUNT K [still]\n");
  return 2;
}

int Main(int argc, char** argv) {
  FramePath path = kCheapestPath;
  int first = 1;
  if (argc > 1 && std::strncmp(argv[1], "--path=", 7) == 0) {
    if (!ParseFramePath(argv[1] + 7, &path)) return Usage();
    first = 2;
  }
  const int args = argc - first;
  const char* const command = args > 0 ? argv[first] : "";
  const bool turns = (args == 3 || (args == 4 && std::strcmp(argv[first + 3], "still") == 0)) &&
                     std::strcmp(command, "turns") == 0;
  if (!turns && !(args == 1 && std::strcmp(command, "show") == 0)) return Usage();

  Floor floor(path);
  if (!turns) floor.WaitOnEvents();

  const int count = std::max(0, std::atoi(argv[first + 1]));
  const double k = std::atof(argv[first + 2]);
  const bool still = args == 4;
  const std::int64_t pause = k < 0 ? 0 : static_cast<std::int64_t>((std::floor(k) + 1) * kNanosPerCountingStep);
  prctl(PR_SET_TIMERSLACK, 1UL);
  std::vector<std::int64_t> periods, waits;
  periods.reserve(static_cast<std::size_t>(count));
  waits.reserve(static_cast<std::size_t>(count));
  XSync(floor.window().display(), False);
  const int server = floor.window().server_pid();
  const ProcessorTime server_before = ProcessorTimeOf(server);
  const std::int64_t client_before = OwnProcessorNanos();
  std::int64_t last = Now();
  for (int turn = 0; count == 0 || turn < count; ++turn) {
    floor.ShowFrame(still ? 0 : (turn + 1) % frames::kFrameCount);
    if (pause > 0) {
      const std::int64_t start = Now(), deadline = start + pause;
      const timespec until{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
      while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
      }
      if (count > 0) waits.push_back(Now() - start);
    }
    floor.HandleQueued();
    if (count == 0) continue;
    const std::int64_t now = Now();
    periods.push_back(now - last);
    last = now;
  }
  XSync(floor.window().display(), False);  // the server has done it all
  const std::int64_t client = OwnProcessorNanos() - client_before;
  const ProcessorTime server_time = ProcessorTimeOf(server) - server_before;
  std::sort(periods.begin(), periods.end());
  const auto at = [&](double q) {
    return static_cast<long long>(periods[static_cast<std::size_t>(q * static_cast<double>(periods.size() - 1))]);
  };
  std::printf("turn_ns %lld %lld %lld\n", at(0.5), at(0.1), at(0.9));
  std::sort(waits.begin(), waits.end());
  std::printf("wait_ns %lld 0 0\n", waits.empty() ? 0LL : static_cast<long long>(waits[waits.size() / 2]));
  std::printf("cpu_ns %lld %lld %lld\n", static_cast<long long>(client / count),
              static_cast<long long>(server_time.stat_ns / count), static_cast<long long>(server_time.run_ns / count));
  return 0;
}

}  // namespace
}  // namespace osmindel::bench

int main(int argc, char** argv) { return osmindel::bench::Main(argc, argv); }
