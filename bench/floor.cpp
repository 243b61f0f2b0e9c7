// The floor the benchmark measures the program against: a bare Xlib client that shows the
// same 36 frames in a window of the same size, in a loop of the same shape, with none of
// the program's own work. It shows a frame the cheapest way measured (bench/frame_paths.cpp)
// and sends nothing when the frame is the one already on show.
//
//   osmindel_bench_floor show
//       shows the first frame, then waits on events until killed, repainting on expose
//       (start-up and memory)
//   osmindel_bench_floor turns COUNT K [still]
//       COUNT turns (0: until killed) of the program's loop at pace K: show the next frame
//       of the 36 (with `still`, the first one each time, which sends nothing after the
//       first) and flush it, wait to an absolute deadline K + 1 counting steps on (none for
//       K < 0), with 1 ns of timer slack as the program waits, handle the queued events
//       and flush what they sent (nothing, unless an expose repainted). One write a turn.
//       Then prints the medians of the period and of the wait (from its start to its
//       return), and, per turn, its own processor time and the X server's (stat, then run
//       time: bench/processor_time.h), all in ns, and ends:
//         floor <period> <wait> <client> <server stat> <server run>
#include <sys/prctl.h>

#include <algorithm>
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

// The way the floor shows a frame: the cheapest for client and server together in
// bench/frame_paths.cpp's figures.
constexpr FramePath kCheapestPath = FramePath::kShmPutImage;

class Floor {
 public:
  Floor() : window_("osmindel floor"), bitmaps_(frames::DrawAllFrames()) {
    painter_ = MakePainter(kCheapestPath, window_, bitmaps_);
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
  std::fprintf(stderr, "usage: osmindel_bench_floor show | turns COUNT K [still]\n");
  return 2;
}

int Main(int argc, char** argv) {
  const int args = argc - 1;
  const char* const command = args > 0 ? argv[1] : "";
  const bool turns =
      (args == 3 || (args == 4 && std::strcmp(argv[4], "still") == 0)) && std::strcmp(command, "turns") == 0;
  if (!turns && !(args == 1 && std::strcmp(command, "show") == 0)) return Usage();

  Floor floor;
  if (!turns) floor.WaitOnEvents();

  const int count = std::max(0, std::atoi(argv[2]));
  const std::int64_t pause = CountingSteps(std::atof(argv[3])) * kNanosPerCountingStep;
  const bool still = args == 4;
  prctl(PR_SET_TIMERSLACK, 1UL);
  std::vector<std::int64_t> periods, waits;
  periods.reserve(static_cast<std::size_t>(count));
  waits.reserve(static_cast<std::size_t>(count));
  XSync(floor.window().display(), False);
  const int server = floor.window().server_pid();
  const ProcessorTime server_before = ProcessorTimeOf(server);
  const std::int64_t client_before = OwnProcessorNanos();
  std::int64_t last = MonotonicNanos();
  for (int turn = 0; count == 0 || turn < count; ++turn) {
    floor.ShowFrame(still ? 0 : (turn + 1) % frames::kFrameCount);
    if (pause > 0) {
      const std::int64_t start = MonotonicNanos();
      SleepUntil(start + pause);
      if (count > 0) waits.push_back(MonotonicNanos() - start);
    }
    floor.HandleQueued();
    if (count == 0) continue;
    const std::int64_t now = MonotonicNanos();
    periods.push_back(now - last);
    last = now;
  }
  XSync(floor.window().display(), False);  // the server has done it all
  const std::int64_t client = OwnProcessorNanos() - client_before;
  const ProcessorTime server_time = ProcessorTimeOf(server) - server_before;
  std::printf("floor %lld %lld %lld %lld %lld\n", Median(periods), Median(waits),
              static_cast<long long>(client / count), static_cast<long long>(server_time.stat_ns / count),
              static_cast<long long>(server_time.run_ns / count));
  return 0;
}

}  // namespace
}  // namespace osmindel::bench

int main(int argc, char** argv) { return osmindel::bench::Main(argc, argv); }
