// What showing one 1-bit frame costs the client and the X server together, by each way
// a frame can reach the window (bench/bare_window.h), in a bare Xlib window of the
// program's size. Each way shows a different frame each time, going round the 36, in
// loops shaped as the program's: show, a timed wait to an absolute deadline PERIOD_US
// on (none for 0: k = -1), the queued events handled, one flush. At the program's paces
// each frame is a burst of its own, its caches cold after the wait. A loop that shows
// nothing but waits the same way gives the cost of the wake-ups alone (way "none"). The
// client's processor time comes from CLOCK_PROCESS_CPUTIME_ID, the server's from its
// /proc/<pid>/stat and schedstat over the same span (ProcessorTimeOf). The ways take
// turns in ROUNDS rounds so that a slow spell of the machine spreads over all of them.
//
//   osmindel_bench_frame_paths ROUNDS FRAMES:PERIOD_US [FRAMES:PERIOD_US ...]
// prints, per way and loop,
//   frame_path <way> <period µs> <frames> <client ns/frame> <server ns/frame, stat> <server ns/frame, run time>
#include <sys/prctl.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/bare_window.h"
#include "frames/frames.h"

namespace osmindel::bench {
namespace {

struct Totals {
  std::int64_t frames = 0, client = 0, server_stat = 0, server_run = 0;
};

void HandleQueued(BareWindow& window, FramePainter* painter) {
  for (int pending = XEventsQueued(window.display(), QueuedAfterReading); pending > 0; --pending) {
    XEvent event;
    XNextEvent(window.display(), &event);
    if (painter != nullptr) painter->Take(event);
  }
  XFlush(window.display());
}

void Run(BareWindow& window, FramePainter* painter, int frames, std::int64_t period, int server, Totals* totals) {
  // Settle first: the path's first requests, and the server's caches.
  for (int i = 0; i < frames::kFrameCount; ++i) {
    if (painter != nullptr) painter->Show(i);
    HandleQueued(window, painter);
  }
  XSync(window.display(), False);
  HandleQueued(window, painter);
  const std::int64_t client_before = OwnProcessorNanos();
  const ProcessorTime server_before = ProcessorTimeOf(server);
  std::int64_t deadline = MonotonicNanos();
  for (int i = 0; i < frames; ++i) {
    if (painter != nullptr) painter->Show(i % frames::kFrameCount);
    if (period > 0) SleepUntil(deadline += period);
    HandleQueued(window, painter);
  }
  XSync(window.display(), False);  // the server has done it all
  totals->client += OwnProcessorNanos() - client_before;
  const ProcessorTime server_time = ProcessorTimeOf(server) - server_before;
  totals->server_stat += server_time.stat_ns;
  totals->server_run += server_time.run_ns;
  totals->frames += frames;
  HandleQueued(window, painter);
}

struct Loop {
  int frames;
  std::int64_t period;  // ns, 0 for none
};

int Main(int argc, char** argv) {
  std::vector<Loop> loops;
  for (int i = 2; i < argc; ++i) {
    int frames = 0;
    long long period_us = -1;
    if (std::sscanf(argv[i], "%d:%lld", &frames, &period_us) != 2 || frames < 1 || period_us < 0) loops.clear();
    loops.push_back({frames, period_us * 1000});
  }
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 0;
  if (rounds < 1 || loops.empty() || loops.size() != static_cast<std::size_t>(argc - 2)) {
    std::fprintf(stderr, "usage: osmindel_bench_frame_paths ROUNDS FRAMES:PERIOD_US ...\n");
    return 2;
  }
  prctl(PR_SET_TIMERSLACK, 1UL);
  BareWindow window("osmindel frame paths");
  const int server = window.server_pid();
  if (server <= 0) Fail("cannot tell the X server's process (not a local connection?)");
  const std::vector<frames::BmpFile> bitmaps = frames::DrawAllFrames();
  std::vector<std::optional<FramePath>> ways{std::nullopt};
  for (const FramePath path : kAllFramePaths) ways.push_back(path);
  std::map<std::pair<std::size_t, std::int64_t>, Totals> totals;  // (way, period)
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t w = 0; w < ways.size(); ++w) {
      std::unique_ptr<FramePainter> painter = ways[w] ? MakePainter(*ways[w], window, bitmaps) : nullptr;
      for (const Loop& loop : loops) {
        if (!ways[w] && loop.period == 0) continue;  // nothing shown, no wait: nothing to measure
        Run(window, painter.get(), loop.frames, loop.period, server, &totals[{w, loop.period}]);
      }
    }
  }
  for (const auto& [key, sum] : totals) {
    const auto per_frame = [&](std::int64_t ns) { return static_cast<long long>(ns / sum.frames); };
    std::printf("frame_path %s %lld %lld %lld %lld %lld\n", ways[key.first] ? FramePathName(*ways[key.first]) : "none",
                static_cast<long long>(key.second / 1000), static_cast<long long>(sum.frames), per_frame(sum.client),
                per_frame(sum.server_stat), per_frame(sum.server_run));
  }
  return 0;
}

}  // namespace
}  // namespace osmindel::bench

int main(int argc, char** argv) { return osmindel::bench::Main(argc, argv); }
