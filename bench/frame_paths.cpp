// What showing one 1-bit frame costs the client and the X server together, by each way
// a frame can reach the window (bench/bare_window.h), in a bare Xlib window of the
// program's size. For each way it shows FRAMES frames, a different one each time, going
// round the 36, in two loops shaped as the program's:
//   paced: show, a timed wait to an absolute deadline PERIOD_US later, the queued events
//          handled, one flush (each frame a burst of its own, as at the program's paces);
//   tight: the same with no wait (k = -1).
// A loop that shows nothing but waits the same way gives the cost of the wake-ups alone.
// The client's processor time comes from CLOCK_PROCESS_CPUTIME_ID, the server's from its
// /proc/<pid>/stat (utime + stime, clock ticks) over the same span, and, finer, from the
// run times of its threads in /proc/<pid>/task/*/schedstat. The ways take turns in
// ROUNDS rounds so that a slow spell of the machine spreads over all of them.
//
//   osmindel_bench_frame_paths [FRAMES [PERIOD_US [ROUNDS]]]
// prints, per way and loop,
//   frame_path <way> <loop> <frames> <client ns/frame> <server ns/frame, stat> <server ns/frame, schedstat>
// (way "none": the loop that shows nothing).
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bare_window.h"
#include "frames/frames.h"

namespace osmindel::bench {
namespace {

std::int64_t Clock(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void WaitUntil(std::int64_t deadline) {
  const timespec until{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// utime + stime of the whole process, in ns (clock-tick resolution).
std::int64_t StatNanos(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t end_of_name = line.rfind(')');
  if (end_of_name == std::string::npos) return 0;
  std::istringstream fields(line.substr(end_of_name + 2));
  std::string field;
  long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stoll(field);
  return ticks * (1'000'000'000 / sysconf(_SC_CLK_TCK));
}

// The run time of all the process's threads, in ns.
std::int64_t ScheduledNanos(int pid) {
  std::int64_t total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    long long ns = 0;
    if (schedstat >> ns) total += ns;
  }
  return total;
}

struct Totals {
  std::int64_t frames = 0, client = 0, server_stat = 0, server_sched = 0;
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
  for (int i = 0; i < 36; ++i) {
    if (painter != nullptr) painter->Show(i);
    HandleQueued(window, painter);
  }
  XSync(window.display(), False);
  HandleQueued(window, painter);
  const std::int64_t client_before = Clock(CLOCK_PROCESS_CPUTIME_ID);
  const std::int64_t stat_before = StatNanos(server), sched_before = ScheduledNanos(server);
  std::int64_t deadline = Clock(CLOCK_MONOTONIC);
  for (int i = 0; i < frames; ++i) {
    if (painter != nullptr) painter->Show(i % frames::kFrameCount);
    if (period > 0) WaitUntil(deadline += period);
    HandleQueued(window, painter);
  }
  XSync(window.display(), False);  // the server has done it all
  totals->client += Clock(CLOCK_PROCESS_CPUTIME_ID) - client_before;
  totals->server_stat += StatNanos(server) - stat_before;
  totals->server_sched += ScheduledNanos(server) - sched_before;
  totals->frames += frames;
  HandleQueued(window, painter);
}

int Main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(100, std::atoi(argv[1])) : 3000;
  const std::int64_t period = (argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000) * std::int64_t{1000};
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  prctl(PR_SET_TIMERSLACK, 1UL);
  BareWindow window("osmindel frame paths");
  const int server = window.server_pid();
  if (server <= 0) Fail("cannot tell the X server's process (not a local connection?)");
  const std::vector<frames::BmpFile> bitmaps = frames::DrawAllFrames();
  std::vector<std::optional<FramePath>> ways{std::nullopt};
  for (const FramePath path : kAllFramePaths) ways.push_back(path);
  std::map<std::pair<int, bool>, Totals> totals;  // (way, paced)
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t w = 0; w < ways.size(); ++w) {
      std::unique_ptr<FramePainter> painter = ways[w] ? MakePainter(*ways[w], window, bitmaps) : nullptr;
      for (const bool paced : {true, false}) {
        if (!ways[w] && !paced) continue;  // nothing shown, no wait: nothing to measure
        Run(window, painter.get(), frames, paced ? period : 0, server, &totals[{static_cast<int>(w), paced}]);
      }
    }
  }
  for (const auto& [key, sum] : totals) {
    const auto per_frame = [&](std::int64_t ns) { return static_cast<long long>(ns / sum.frames); };
    std::printf("frame_path %s %s %lld %lld %lld %lld\n",
                ways[key.first] ? FramePathName(*ways[key.first]) : "none", key.second ? "paced" : "tight",
                static_cast<long long>(sum.frames), per_frame(sum.client), per_frame(sum.server_stat),
                per_frame(sum.server_sched));
  }
  return 0;
}

}  // namespace
}  // namespace osmindel::bench

int main(int argc, char** argv) { return osmindel::bench::Main(argc, argv); }
