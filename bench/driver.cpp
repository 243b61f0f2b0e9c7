// The benchmark driver. On an Xvfb server of its own it measures, each beside a floor
// measured in the same run (a bare Xlib client showing the same frames in a window of the
// same size at the same paces, osmindel_bench_floor):
//   - what each way to show a 1-bit frame costs the client and the X server together
//     (osmindel_bench_frame_paths),
//   - the pause at fixed paces, the cost of a turn, and the processor time per turn of
//     the program and of the X server at each pace (osmindel_bench_pacing: the real
//     toolkit and window object with a timing toolkit in between),
//   - the start-up, exec to the first frame on screen, as an X client watching the window
//     sees it (DAMAGE, bench/watch.h), and the shared libraries loaded,
//   - the processor time of the program and of the X server over 10 s at the start-up
//     pace, in mouse mode with the pointer moved once a frame, and in mouse mode with the
//     pointer still, the peak resident set, and the latency from an XTest key press to
//     the changed frame, all on the real program,
//   - the pure parts (a turn, the handlers, the drawing) with Google Benchmark,
//   - a frame's cost in mouse mode at scales 4 and 1 against the landed build, and the
//     processor time of the stopped loop,
//   - at the fastest pace (the pointer on the picture's top-left) the processor time on
//     X11, Wayland (bench/wayland.h), Wine and the web page (bench/web_fast_pace.mjs);
//     the turns a second where the pace is slower and mouse mode's input latency,
//     against the build before turns were batched,
//   - the Wayland program's start-up, memory and libraries,
// and prints one table, each figure with its target (bench/table.h). The older builds
// are measured in the same run when bench/run could build them. Progress goes to stderr;
// the figures to stdout.
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "animation/animation.h"
#include "app/pointer.h"
#include "app/window_rules.h"
#include "bench/micro.h"
#include "bench/process_figures.h"
#include "bench/processor_time.h"
#include "bench/table.h"
#include "bench/watch.h"
#include "bench/wayland.h"
#include "input/input.h"
#include "support/xvfb/xvfb.h"

namespace osmindel::bench {
namespace {

using namespace std::chrono_literals;
using input::kMouseModePace;

// How much of everything: enough for a median, the whole run about seven minutes.
constexpr int kStartUpRuns = 20;
// The turn cost: the floor and the program at k = -1 take turns, this many runs each.
constexpr int kTurnCostRuns = 5;
constexpr int kTurnCostTurns = 1000;
constexpr auto kProcessorSpan = 10s;
constexpr int kPressesAtStartUpPace = 12;
constexpr int kPressesInMouseMode = 40;
// Each pace's turns a round, the program's and the floor's: at k = 0 the program's turns
// come in batches, one each refresh, and a round spans many of them (0.1 s); each of the
// floor's shows a frame.
struct PaceUnderTest {
  double k;
  int turns_per_round, floor_turns_per_round;
};
constexpr PaceUnderTest kPaces[] = {{-1, 600, 600},     {0, 400'000, 600},        {1'000, 300, 300},
                                    {10'000, 100, 100}, {kMouseModePace, 25, 25}, {kStartUpPace, 4, 4}};
constexpr int kPacingRounds = 3;
// The frame cost against the landed build: rounds of a span at each scale and build.
constexpr int kFrameCostRounds = 4;
constexpr auto kFrameCostSpan = 5s;
constexpr int kFrameCostScales[] = {4, 1};
constexpr auto kStoppedSpan = 10s, kLandedStoppedSpan = 3s;
// The fast-pace figures: a span for each, and presses for mouse mode's latency.
constexpr std::chrono::seconds kFastPaceSpan = 5s;
constexpr int kFastPaceLatencyPresses = 100;
constexpr int kTurnRounds = 3;  // the turns a second: the two builds take turns
// The screen: large enough for the window at scale 4.
constexpr int kScreenWidth = 1280, kScreenHeight = 1200;
// The ways to show a frame: frames a loop at each period (µs, 0: no wait), in rounds.
constexpr int kFramePathRounds = 3;
struct FramePathLoop {
  int frames;
  int period_us;
};
constexpr FramePathLoop kFramePathLoops[] = {{2000, 0}, {1000, 1000}, {100, 20'000}};

// ---- small helpers ----

// Xvfb and the process under test share one CPU, the driver (and its watcher) keeps the
// others. Left to the scheduler, a turn's round trip to the server costs 80 or 160 µs
// depending on whether the two happen to share a CPU (waking an idle virtual CPU is
// slow), which would swamp every comparison with the floor.
class Placement {
 public:
  Placement() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    for (int cpu = CPU_SETSIZE - 1; cpu >= 0; --cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        measured_cpu_ = cpu;
        break;
      }
    }
    CPU_ZERO(&measured_);
    CPU_SET(measured_cpu_, &measured_);
    driver_ = allowed;
    if (CPU_COUNT(&allowed) > 1) CPU_CLR(measured_cpu_, &driver_);
  }
  int measured_cpu() const { return measured_cpu_; }
  // Children started inside `start` run on the measured CPU.
  template <typename Start>
  auto Measured(Start start) {
    sched_setaffinity(0, sizeof measured_, &measured_);
    auto started = start();
    sched_setaffinity(0, sizeof driver_, &driver_);
    return started;
  }

 private:
  cpu_set_t measured_{}, driver_{};
  int measured_cpu_ = 0;
};

Placement& Cpus() {
  static Placement placement;
  return placement;
}

void OnMeasuredCpu(const std::function<void()>& start) {
  Cpus().Measured([&] {
    start();
    return 0;
  });
}

void Progress(const std::string& what) {
  if (isatty(STDERR_FILENO)) std::fprintf(stderr, "bench: %s\n", what.c_str());
}

double Quantile(std::vector<double> values, double q) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  const double at = q * static_cast<double>(values.size() - 1);
  const std::size_t low = static_cast<std::size_t>(at);
  const std::size_t high = std::min(low + 1, values.size() - 1);
  return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}
double Median(const std::vector<double>& values) { return Quantile(values, 0.5); }
double Max(const std::vector<double>& values) {
  return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Runs argv on `display` and returns what it writes to stdout (the run ends within `limit`).
std::string Capture(const std::string& display, const std::vector<std::string>& argv, int limit_seconds) {
  std::string command = "exec env DISPLAY=" + display + " timeout -s KILL " + std::to_string(limit_seconds);
  for (const std::string& arg : argv) command += " '" + arg + "'";
  FILE* pipe = Cpus().Measured([&] { return popen(command.c_str(), "r"); });
  if (pipe == nullptr) return "";
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, got);
  pclose(pipe);
  return out;
}

// A child process, with DISPLAY set to `display`; killed and reaped when it goes. Its
// stdout and stderr are the driver's.
class Child : public Process {
 public:
  Child(const std::vector<std::string>& argv, const std::string& display)
      : Process([&] {
          setenv("DISPLAY", display.c_str(), 1);
          std::vector<char*> args;
          for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
          args.push_back(nullptr);
          execvp(args[0], args.data());
        }) {}
};

// Xvfb on a free display (support/xvfb), with one screen large enough for the window at
// scale 4. Returns ":N", or "" if it did not come up.
std::string StartXvfb(std::unique_ptr<test_support::XvfbServer>* server) {
  *server = Cpus().Measured([] { return std::make_unique<test_support::XvfbServer>(kScreenWidth, kScreenHeight); });
  return (*server)->display();
}

// ---- the measurements ----

// Processor time per turn or per frame, µs: the client's own and the X server's (its
// threads' run time; `server_stat_us` the same from whole clock ticks).
struct Cost {
  double client_us = NAN, server_us = NAN, server_stat_us = NAN;
  double total() const { return client_us + server_us; }
};

std::string Shown(const Cost& cost) {
  return Fixed(cost.client_us, 1) + " + " + Fixed(cost.server_us, 1) + " = " + Fixed(cost.total(), 1) + " µs";
}

// The lines a bench program wrote that open with `tag`, each as its other words.
using Record = std::vector<std::string>;
std::vector<Record> Records(const std::string& out, const std::string& tag) {
  std::vector<Record> records;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string first;
    if (words >> first && first == tag)
      records.emplace_back(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>());
  }
  return records;
}

double Micros(const std::string& ns) { return std::stod(ns) / 1000; }

// The cost in the three words from `at` on: client, server by stat ticks, server run time.
Cost CostOf(const Record& record, std::size_t at) {
  return {Micros(record[at]), Micros(record[at + 2]), Micros(record[at + 1])};
}

struct PaceFigure {
  double k = 0;
  std::size_t turns = 0;
  double period_us = NAN;  // a turn's mean time, start to start
  double rest_us = NAN;    // the period less the loop's sleeps
  double wait_us = NAN;    // the loop's sleeps, a turn
  Cost cost;               // per turn, program and server
};

std::vector<PaceFigure> MeasurePaces(const std::string& display, int rounds,
                                     const std::vector<PaceUnderTest>& under_test) {
  std::vector<std::string> argv{OSMINDEL_BENCH_PACING_EXE, std::to_string(rounds)};
  for (const PaceUnderTest& pace : under_test) {
    argv.push_back(Fixed(pace.k, 0));
    argv.push_back(std::to_string(pace.turns_per_round));
  }
  std::vector<PaceFigure> figures;
  for (const Record& r : Records(Capture(display, argv, 60), "pace"))
    if (r.size() == 8)
      figures.push_back({std::stod(r[0]), std::stoul(r[1]), Micros(r[2]), Micros(r[3]), Micros(r[4]), CostOf(r, 5)});
  return figures;
}

// The floor's turns at pace k: the median period and the processor time per turn.
struct FloorTurns {
  double period_us = NAN, wait_us = NAN;
  Cost cost;
};

FloorTurns MeasureFloorTurns(const std::string& display, int turns, double k) {
  for (const Record& r :
       Records(Capture(display, {OSMINDEL_BENCH_FLOOR_EXE, "turns", std::to_string(turns), Fixed(k, 0)}, 60), "floor"))
    if (r.size() == 5) return {Micros(r[0]), Micros(r[1]), CostOf(r, 2)};
  return {};
}

// The ways to show a frame, keyed by way and loop period (µs).
std::map<std::pair<std::string, int>, Cost> MeasureFramePaths(const std::string& display) {
  std::vector<std::string> argv{OSMINDEL_BENCH_FRAME_PATHS_EXE, std::to_string(kFramePathRounds)};
  for (const FramePathLoop& loop : kFramePathLoops)
    argv.push_back(std::to_string(loop.frames) + ":" + std::to_string(loop.period_us));
  std::map<std::pair<std::string, int>, Cost> costs;
  for (const Record& r : Records(Capture(display, argv, 170), "frame_path"))
    if (r.size() == 6) costs[{r[0], std::stoi(r[1])}] = CostOf(r, 3);
  return costs;
}

struct StartUpPhases {
  std::vector<double> created, mapped;  // exec to the window created, and mapped, in ms
};

// Execs argv and waits, up to `limit`, until `holder` (any frame for 0) is on show in a
// window it opened. Returns the time from just before the exec in ms (NaN if it never
// came), and leaves the process running.

double FirstFrame(Watcher& watcher, const std::vector<std::string>& argv, const std::string& display, int holder,
                  std::unique_ptr<Child>* process, std::uint32_t* window = nullptr, StartUpPhases* phases = nullptr,
                  Clock::duration limit = 5s) {
  watcher.Drain();
  const Clock::time_point start = Clock::now();
  *process = Cpus().Measured([&] { return std::make_unique<Child>(argv, display); });
  while (const auto drawing = watcher.NextDrawing(start + limit)) {
    if (const int shown = watcher.HolderOnShow(drawing->window); shown == holder || (holder == 0 && shown != 0)) {
      if (window != nullptr) *window = drawing->window;
      if (phases != nullptr) {
        phases->created.push_back(Millis(watcher.last_created() - start));
        phases->mapped.push_back(Millis(watcher.last_mapped() - start));
      }
      return Millis(drawing->when - start);
    }
  }
  return NAN;
}

// Frames drawn into `window` for `span`, each handed to `each`; returns the median interval.
// Drawings less than 2 ms apart are one frame's, sent in parts.
template <typename Each>
double WatchDrawings(Watcher& watcher, std::uint32_t window, Clock::duration span, Each each) {
  const Clock::time_point end = Clock::now() + span;
  std::vector<double> intervals;
  std::optional<Clock::time_point> last;
  while (const auto drawing = watcher.NextDrawing(end)) {
    if (drawing->window != window || (last && drawing->when - *last < 2ms)) continue;
    if (last) intervals.push_back(Millis(drawing->when - *last));
    last = drawing->when;
    each();
  }
  return Median(intervals);
}

// Processor time over a span, as % of one core: of each process in `pids` and of the
// server, while `during` runs.
struct Usage {
  std::vector<double> percent;
  double server_percent = NAN;
  double seconds = NAN;  // the span
};

template <typename During>
Usage UsageOver(const std::vector<pid_t>& pids, int server, During during) {
  std::vector<ProcessorTime> before;
  for (const pid_t pid : pids) before.push_back(ProcessorTimeOf(pid));
  const ProcessorTime server_before = ProcessorTimeOf(server);
  const Clock::time_point start = Clock::now();
  during();
  const double ns =
      static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  Usage usage;
  usage.seconds = ns / 1e9;
  for (std::size_t i = 0; i < pids.size(); ++i)
    usage.percent.push_back(100 * static_cast<double>((ProcessorTimeOf(pids[i]) - before[i]).run_ns) / ns);
  usage.server_percent =
      server > 0 ? 100 * static_cast<double>((ProcessorTimeOf(server) - server_before).run_ns) / ns : NAN;
  return usage;
}

// Mouse mode, entered with a click at client pixel (x, y) of `window`; then, for `span`,
// the pointer moves a pixel sideways each time a frame is drawn, which steps one frame
// forwards. Returns
// the processor time of `pid` and the server, the frames shown and their median period.
struct MouseMode {
  Usage usage;
  int frames = 0;
  double period_ms = NAN;
};

MouseMode InMouseMode(Watcher& watcher, std::uint32_t window, int x, int y, pid_t pid, int server,
                      Clock::duration span) {
  int at = x;
  const auto move = [&] {
    at = at == x ? x + 1 : x;  // sideways at the same height: one frame forwards
    watcher.MovePointer(window, at, y);
  };
  // The first move stops the animation (and any fast pace the pointer set on its way in):
  // from then on each move brings one frame.
  watcher.MovePointer(window, x, y);
  watcher.Button(1, true);
  watcher.Button(1, false);
  move();
  std::this_thread::sleep_for(300ms);
  watcher.Drain();
  MouseMode mode;
  mode.usage = UsageOver({pid}, server, [&] {
    move();  // each frame it shows brings the next move
    mode.period_ms = WatchDrawings(watcher, window, span, [&] {
      move();
      ++mode.frames;
    });
  });
  return mode;
}

// A frame's processor time in mouse mode, of the program and the X server, summed over
// rounds: each as % of one core, and together in µs a frame.
struct FrameCost {
  double program = 0, server = 0, us = 0;
  int rounds = 0;
  double us_a_frame() const { return us / rounds; }
  std::string Shown() const {
    return "program " + Fixed(program / rounds, 3) + " % + server " + Fixed(server / rounds, 3) + " % of a core, " +
           Fixed(us_a_frame(), 1) + " µs a frame";
  }
};

void AddFrameCost(Watcher& watcher, const std::string& display, int server, const std::string& program, int scale,
                  FrameCost* cost) {
  std::unique_ptr<Child> process;
  std::uint32_t window = 0;
  FirstFrame(watcher, {program, "--scale", std::to_string(scale)}, display, 0, &process, &window);
  if (window == 0) return;
  std::this_thread::sleep_for(300ms);
  const int middle = (kBorder + kInnerWidth / 2) * scale;
  const MouseMode mode = InMouseMode(watcher, window, middle, middle, process->pid(), server, kFrameCostSpan);
  if (mode.frames == 0) return;
  cost->program += mode.usage.percent[0];
  cost->server += mode.usage.server_percent;
  cost->us += (mode.usage.percent[0] + mode.usage.server_percent) * mode.usage.seconds * 1e4 / mode.frames;
  ++cost->rounds;
}

// The frame cost of this build and the landed one at each scale, the two taking turns.
void MeasureFrameCosts(Watcher& watcher, const std::string& display, int server, const std::string& landed, int rounds,
                       std::map<int, FrameCost>* this_cost, std::map<int, FrameCost>* landed_cost) {
  Progress("frame cost in mouse mode, this build and the landed one, taking turns");
  for (int round = 0; round < rounds; ++round) {
    for (const int scale : kFrameCostScales) {
      AddFrameCost(watcher, display, server, OSMINDEL_EXE, scale, &(*this_cost)[scale]);
      AddFrameCost(watcher, display, server, landed, scale, &(*landed_cost)[scale]);
    }
  }
}

// The loop stopped with `*`, the pointer over the picture's top-left inner pixel (the pace
// there is the fastest): the processor time of the program and of the server over `span`.
Usage StoppedLoop(Watcher& watcher, const std::string& display, int server, const std::string& program,
                  Clock::duration span) {
  std::unique_ptr<Child> process;
  std::uint32_t window = 0;
  FirstFrame(watcher, {program}, display, 0, &process, &window);
  if (window == 0) return {};
  watcher.MovePointer(window, kBorder, kBorder);
  std::this_thread::sleep_for(300ms);
  watcher.TypeKey('*');
  std::this_thread::sleep_for(500ms);
  return UsageOver({process->pid()}, server, [&] { std::this_thread::sleep_for(span); });
}

// Key press (the space bar, which switches the frame set) to the first frame of the other
// set on screen, in ms, `presses` times, each at a random point of the turn.
std::vector<double> MeasureLatency(Watcher& watcher, std::uint32_t window, int presses, double period_ms,
                                   std::mt19937& random) {
  std::vector<double> latencies;
  std::uniform_real_distribution<double> phase(0.0, period_ms);
  const auto limit = std::chrono::milliseconds(static_cast<long>(3 * period_ms) + 1000);
  for (int i = 0; i < presses; ++i) {
    watcher.Drain();
    watcher.NextDrawing(Clock::now() + limit);  // in step with the turns, then a random part of one
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(phase(random)));
    const int before = watcher.HolderOnShow(window);
    if (before == 0) continue;
    watcher.Drain();
    const Clock::time_point pressed = Clock::now();
    watcher.TypeKey(' ');
    while (const auto drawing = watcher.NextDrawing(pressed + limit)) {
      const int holder = watcher.HolderOnShow(drawing->window);
      if (holder != 0 && (holder - 1) / kPositions != (before - 1) / kPositions) {
        latencies.push_back(Millis(drawing->when - pressed));
        break;
      }
    }
  }
  return latencies;
}

std::string MachineLine() {
  utsname name{};
  uname(&name);
  char text[256];
  std::snprintf(text, sizeof text, "%u cores, %s %s", std::thread::hardware_concurrency(), name.sysname, name.release);
  return text;
}

// One start-up of the X11 program, exec to its first frame on screen, added to `ms`.
void AddX11StartUp(Watcher& watcher, const std::string& display, std::vector<double>* ms) {
  std::unique_ptr<Child> process;
  const double first_frame = FirstFrame(watcher, {OSMINDEL_EXE}, display, 0, &process);
  if (!std::isnan(first_frame)) ms->push_back(first_frame);
}

std::string UsageText(const Usage& usage, std::size_t of = 0) {
  if (usage.percent.size() <= of) return "n/a";
  return Percent(usage.percent[of]) + " + server " + Percent(usage.server_percent) + " = " +
         Percent(usage.percent[of] + usage.server_percent);
}
double Together(const Usage& usage) { return usage.percent.empty() ? NAN : usage.percent[0] + usage.server_percent; }

// ---- the parts: each measures and adds its rows ----

// An older build of the program from the repository's history, as bench/run built it.
struct Build {
  std::string program, commit;  // "" when there is none
  bool ok() const { return !program.empty(); }
};

// What bench/run gives: the part to run, the older builds, and the Windows program and
// the web page when they are built.
struct Options {
  std::string part;  // "" for every part, or "frame-cost", "wayland", "fast-pace"
  int rounds = kFrameCostRounds;
  Build landed;     // before frames sent only what changed: the frame cost
  Build unbatched;  // before turns were batched to the screen's rate: the fast pace
  std::string windows_program, wine_prefix, web_page;
};

// The bench's Xvfb server and the watcher of its windows.
struct Screen {
  std::string display;
  int server = 0;  // its pid
  Watcher* watcher = nullptr;
};

// The ways to show a frame, and which is cheapest in each loop.
void FramePathRows(const std::string& display, std::vector<Row>* rows) {
  Progress("the ways to show a frame, client and server (about a minute)");
  const std::map<std::pair<std::string, int>, Cost> frame_paths = MeasureFramePaths(display);
  const auto cost_of = [&](const std::string& way, int period_us) {
    const auto found = frame_paths.find({way, period_us});
    return found == frame_paths.end() ? Cost{} : found->second;
  };
  const char* const ways[][2] = {
      {"copyplane", "(a) 36 depth-1 pixmaps in the server, XCopyPlane"},
      {"shm", "(b) expanded on the client into an MIT-SHM image, XShmPutImage"},
      {"putimage", "(c) 1-bit rows as an XYBitmap image, XPutImage"},
      {"shmbitmap", "(d) 1-bit rows in an MIT-SHM XYBitmap image, XShmPutImage"},
      {"shmbands", "(e) as (b), only the changed 8-row bands, one put each"},
      {"shmjoined", "(f) as (e), neighbouring bands joined where a put costs more (the program's way)"},
      {"shmclipped", "(g) as (e), one put of the bands' bounding box clipped to them"}};
  std::map<int, std::string> cheapest;
  for (const FramePathLoop& loop : kFramePathLoops) {
    double best = INFINITY;
    for (const auto& way : ways) {
      if (const double total = cost_of(way[0], loop.period_us).total(); total < best) {
        best = total;
        cheapest[loop.period_us] = way[0];
      }
    }
  }
  const auto loop_name = [](int period_us) {
    return period_us == 0 ? std::string("k = -1") : "every " + Fixed(period_us / 1000.0, 0) + " ms";
  };
  for (const auto& way : ways) {
    std::string measured, by_ticks, best;
    for (const FramePathLoop& loop : kFramePathLoops) {
      const Cost cost = cost_of(way[0], loop.period_us);
      measured += (measured.empty() ? "" : "; ") + loop_name(loop.period_us) + ": " + Shown(cost);
      by_ticks += (by_ticks.empty() ? "" : " / ") + Fixed(cost.server_stat_us, 0);
      if (cheapest[loop.period_us] == way[0])
        best += (best.empty() ? "; the cheapest at " : ", ") + loop_name(loop.period_us);
    }
    rows->push_back({std::string("a frame, ") + way[1] + ": client + server", measured + best,
                     "server by stat ticks: " + by_ticks + " µs"});
  }
  std::string wake;
  for (const FramePathLoop& loop : kFramePathLoops)
    if (loop.period_us != 0)
      wake += (wake.empty() ? "" : "; ") + loop_name(loop.period_us) + ": " + Shown(cost_of("none", loop.period_us));
  rows->push_back({"  the same loop showing nothing (wake-ups alone)", wake});
}

// The program's own loop against the floor: the turn cost at k = -1, taking turns, then
// each fixed pace's pause and processor time per turn beside the floor's with the same pause.
void TurnRows(const std::string& display, std::vector<Row>* rows) {
  Progress("turn cost: the floor and the program at k = -1, taking turns");
  std::vector<double> floor_turns, program_turns, floor_turn_cpu, program_turn_cpu;
  for (int run = 0; run < kTurnCostRuns; ++run) {
    if (const FloorTurns floor = MeasureFloorTurns(display, kTurnCostTurns, -1); !std::isnan(floor.period_us)) {
      floor_turns.push_back(floor.period_us);
      floor_turn_cpu.push_back(floor.cost.total());
    }
    const std::vector<PaceFigure> bare_run = MeasurePaces(display, 1, {{-1, kTurnCostTurns, kTurnCostTurns}});
    if (!bare_run.empty()) {
      program_turns.push_back(bare_run[0].period_us);
      program_turn_cpu.push_back(bare_run[0].cost.total());
    }
  }
  Progress("turn periods at fixed paces, and the floor with the same pauses");
  const std::vector<PaceFigure> paces = MeasurePaces(display, kPacingRounds, {std::begin(kPaces), std::end(kPaces)});
  std::map<double, FloorTurns> floor_paces;  // k to the floor's turns at that pace
  for (const PaceUnderTest& pace : kPaces)
    floor_paces[pace.k] = MeasureFloorTurns(display, pace.floor_turns_per_round * kPacingRounds, pace.k);

  const auto pace_of = [&](double k) -> const PaceFigure* {
    for (const PaceFigure& figure : paces)
      if (figure.k == k) return &figure;
    return nullptr;
  };
  // The loop makes each turn at its time, the pause after the last one's: the period is
  // the pause. How much of it the loop slept, and the rest, are shown beside it.
  for (const PaceUnderTest& pace : kPaces) {
    if (pace.k < 0) continue;
    const PaceFigure* figure = pace_of(pace.k);
    const double expected_us = static_cast<double>(CountingSteps(pace.k) * kNanosPerCountingStep) / 1000;
    const bool measured = figure != nullptr;
    const double pause_us = measured ? figure->period_us : NAN;
    const bool long_pause = expected_us >= 1000;
    const auto error_text = [&](double error) {
      return long_pause ? Fixed(100 * error / expected_us, 2) + " %" : Fixed(error, 1) + " µs";
    };
    const auto shown = [&](double us) { return long_pause ? Fixed(us / 1000, 3) + " ms" : Fixed(us, 2) + " µs"; };
    const FloorTurns& floor = floor_paces[pace.k];
    const double error_us = pause_us - expected_us;
    rows->push_back({"pause at k = " + Fixed(pace.k, 0) + " (" + shown(expected_us) + ")",
                     shown(pause_us) + ", error " + error_text(error_us) + " (" +
                         std::to_string(measured ? figure->turns : 0) + " turns; slept " +
                         (measured ? Fixed(figure->wait_us, 1) : "n/a") + " µs a turn, the rest " +
                         (measured ? Fixed(figure->rest_us, 1) : "n/a") + " µs)",
                     "same pause: error " + error_text(floor.wait_us - expected_us) + " (period " +
                         Fixed(floor.period_us - floor_paces[-1].period_us, 1) + " µs over k = -1's)",
                     {long_pause ? Limit{"median error ≤ {} %", std::fabs(100 * error_us / expected_us), 1}
                                 : Limit{"median error ≤ {} µs", std::fabs(error_us), 30}}});
  }
  for (const PaceUnderTest& pace : kPaces) {
    const PaceFigure* figure = pace_of(pace.k);
    rows->push_back({"processor per turn at k = " + Fixed(pace.k, 0) + ", program + server",
                     figure ? Shown(figure->cost) : "n/a", Shown(floor_paces[pace.k].cost)});
  }
  const auto runs = [](const std::vector<double>& medians) {
    std::string text;
    for (const double median : medians) {
      if (!text.empty()) text += ' ';
      text += Fixed(median, 0);
    }
    return text;
  };
  // The median of runs of the program against the floor's, at most `factor` times it.
  const auto runs_row = [&](const std::string& figure, const std::vector<double>& program,
                            const std::vector<double>& floor, const std::string& floor_is, double factor) {
    const double ratio = Median(program) / Median(floor);
    rows->push_back({figure,
                     Fixed(Median(program), 1) + " µs, " + Fixed(ratio, 2) + " × floor (runs: " + runs(program) + ")",
                     Fixed(Median(floor), 1) + " µs" + floor_is + " (runs: " + runs(floor) + ")",
                     {{"≤ {} × floor", ratio, factor}}});
  };
  runs_row("turn cost (k = -1; the floor: a new frame each turn)", program_turns, floor_turns, " show + events + flush",
           1);
  runs_row("processor per turn at k = -1, program + server", program_turn_cpu, floor_turn_cpu, "", 1.1);
}

// What the start-up tells beyond its time: the libraries the program loads and the
// floor's, and the floor's peak resident set.
struct StartUpFigures {
  int libraries = -1, floor_libraries = -1;
  double floor_peak_mib = NAN;
};

StartUpFigures StartUpRows(const Screen& screen, std::vector<Row>* rows) {
  Progress("start-up, " + std::to_string(kStartUpRuns) + " runs each of the program and the floor");
  std::vector<double> startup, floor_startup, floor_peak;
  StartUpFigures figures;
  StartUpPhases phases, floor_phases;
  for (int run = 0; run < kStartUpRuns; ++run) {
    std::unique_ptr<Child> process;
    const double program_ms =
        FirstFrame(*screen.watcher, {OSMINDEL_EXE}, screen.display, 0, &process, nullptr, &phases);
    if (!std::isnan(program_ms)) {
      startup.push_back(program_ms);
      figures.libraries = std::max(figures.libraries, SharedLibraries(process->pid()));
    }
    process.reset();
    const double floor_ms = FirstFrame(*screen.watcher, {OSMINDEL_BENCH_FLOOR_EXE, "show"}, screen.display, 1, &process,
                                       nullptr, &floor_phases);
    if (!std::isnan(floor_ms)) {
      floor_startup.push_back(floor_ms);
      floor_peak.push_back(PeakResidentMiB(process->pid()));
      figures.floor_libraries = std::max(figures.floor_libraries, SharedLibraries(process->pid()));
    }
  }
  figures.floor_peak_mib = Median(floor_peak);
  // Too few starts seen, and the median says nothing.
  const double median = startup.size() * 2 > kStartUpRuns ? Median(startup) : NAN;
  const double floor_median = Median(floor_startup);
  rows->push_back({"start-up (exec to first frame on screen)",
                   Fixed(median, 1) + " ms median, p90 " + Fixed(Quantile(startup, 0.9), 1) + " (" +
                       std::to_string(startup.size()) + " runs), " + Fixed(median / floor_median, 2) + " × floor",
                   Fixed(floor_median, 1) + " ms median (" + std::to_string(floor_startup.size()) + " runs)",
                   {{"≤ {} ms", median, 60}, {"≤ {} × floor", median / floor_median, 1.2}}});
  rows->push_back({"  start-up: exec to window created / mapped",
                   Fixed(Median(phases.created), 1) + " / " + Fixed(Median(phases.mapped), 1) + " ms",
                   Fixed(Median(floor_phases.created), 1) + " / " + Fixed(Median(floor_phases.mapped), 1) + " ms"});
  return figures;
}

// The running program beside the floor: processor time at the start-up pace, in mouse
// mode and with the pointer still; its memory and libraries; and input latency.
void RunningRows(const Screen& screen, const StartUpFigures& startup, std::vector<Row>* rows) {
  Watcher& watcher = *screen.watcher;
  Progress("processor of the floor and of the X server at the start-up pace and at k = 80,000");
  const auto floor_usage = [&](const std::string& k) {
    std::unique_ptr<Child> floor;
    std::uint32_t window = 0;
    FirstFrame(watcher, {OSMINDEL_BENCH_FLOOR_EXE, "turns", "0", k}, screen.display, 0, &floor, &window);
    if (window == 0) return Usage{};
    std::this_thread::sleep_for(500ms);
    return UsageOver({floor->pid()}, screen.server, [&] { WatchDrawings(watcher, window, kProcessorSpan, [] {}); });
  };
  const Usage floor_at_startup_pace = floor_usage(Fixed(kStartUpPace, 0));
  const Usage floor_at_mouse_pace = floor_usage(Fixed(kMouseModePace, 0));

  Progress("processor, memory and input latency on the running program");
  std::unique_ptr<Child> program;
  std::uint32_t window = 0;
  FirstFrame(watcher, {OSMINDEL_EXE}, screen.display, 0, &program, &window);
  Usage at_startup_pace, pointer_still;
  MouseMode in_mouse_mode;
  double period_startup_pace = NAN, peak = NAN;
  int libraries = startup.libraries;
  std::vector<double> latency_startup_pace, latency_mouse_mode;
  std::mt19937 random(20240611);
  if (window != 0) {
    std::this_thread::sleep_for(500ms);  // the start-up's yields are long over
    at_startup_pace = UsageOver({program->pid()}, screen.server,
                                [&] { period_startup_pace = WatchDrawings(watcher, window, kProcessorSpan, [] {}); });
    latency_startup_pace = MeasureLatency(watcher, window, kPressesAtStartUpPace, period_startup_pace, random);
    // Mouse mode: a click, then each move sets k = 80,000 and steps one frame.
    in_mouse_mode = InMouseMode(watcher, window, 100, 100, program->pid(), screen.server, kProcessorSpan);
    // The pointer still: the same frame each turn, nothing to send. The floor does the
    // same beside it, over the same span: neither draws, so the server's time is theirs.
    std::unique_ptr<Child> still_floor = Cpus().Measured([&] {
      return std::make_unique<Child>(
          std::vector<std::string>{OSMINDEL_BENCH_FLOOR_EXE, "turns", "0", Fixed(kMouseModePace, 0), "still"},
          screen.display);
    });
    std::this_thread::sleep_for(1000ms);
    pointer_still = UsageOver({program->pid(), still_floor->pid()}, screen.server,
                              [&] { std::this_thread::sleep_for(kProcessorSpan); });
    still_floor.reset();
    latency_mouse_mode = MeasureLatency(watcher, window, kPressesInMouseMode, in_mouse_mode.period_ms, random);
    peak = PeakResidentMiB(program->pid());
    libraries = std::max(libraries, SharedLibraries(program->pid()));
  }
  program.reset();

  const double startup_pace = Together(at_startup_pace), floor_startup_pace = Together(floor_at_startup_pace);
  rows->push_back(
      {"processor at the start-up pace, 10 s (program + server)",
       UsageText(at_startup_pace) + " of one core, " + Fixed(startup_pace / floor_startup_pace, 2) + " × floor",
       UsageText(floor_at_startup_pace),
       {{"program ≤ {} %", at_startup_pace.percent.empty() ? NAN : at_startup_pace.percent[0], 1},
        {"together ≤ {} × floor", startup_pace / floor_startup_pace, 1.1}}});
  rows->push_back(
      {"processor at k = 80,000 (mouse mode, a move a frame), 10 s",
       UsageText(in_mouse_mode.usage) + " of one core",
       UsageText(floor_at_mouse_pace) + " (a new frame each turn, no moves)",
       {{"program ≤ {} %", in_mouse_mode.usage.percent.empty() ? NAN : in_mouse_mode.usage.percent[0], 3}}});
  const bool still = pointer_still.percent.size() == 2;
  const double still_program = still ? pointer_still.percent[0] : NAN,
               still_floor = still ? pointer_still.percent[1] : NAN;
  rows->push_back({"processor at k = 80,000, pointer still (same frame), 10 s",
                   "program " + Percent(still_program) + " (" + Fixed(still_program / still_floor, 2) +
                       " × floor), server " + Percent(pointer_still.server_percent) + " (program and floor together)",
                   Percent(still_floor) + " (nothing sent: wake-ups alone), same span",
                   {{"server ≤ {} %", still ? pointer_still.server_percent : NAN, 0.02},
                    {"program ≤ {} × floor", still_program / still_floor, 1}}});
  rows->push_back({"memory (peak resident set, VmHWM)",
                   Fixed(peak, 2) + " MiB",
                   Fixed(startup.floor_peak_mib, 2) + " MiB",
                   {{"≤ {} MiB", peak, 5}}});
  // Xlib's 10, 3 more for memory shared by descriptor and for the monitors, and the 4
  // that the Wayland layer links (the program runs on either display system).
  rows->push_back({"shared libraries loaded (distinct *.so* in /proc/<pid>/maps)",
                   std::to_string(libraries),
                   std::to_string(startup.floor_libraries),
                   {{"≤ {}", libraries > 0 ? libraries : NAN, 17}}});
  const auto latency_row = [&](const std::string& figure, const std::vector<double>& latencies, double period) {
    rows->push_back({figure,
                     Fixed(Median(latencies), 1) + " ms median, " + Fixed(Max(latencies), 1) + " ms max (" +
                         std::to_string(latencies.size()) + " presses)",
                     "turn period " + Fixed(period, 2) + " ms",
                     {{"max ≤ turn period + {} ms", Max(latencies) - period, 2}}});
  };
  latency_row("input latency at the start-up pace (key to frame)", latency_startup_pace, period_startup_pace);
  latency_row("input latency at k = 80,000 (mouse mode)", latency_mouse_mode, in_mouse_mode.period_ms);
}

// The pure parts, timed alone.
void MicroRows(const std::map<std::string, double>& micro, std::vector<Row>* rows) {
  const auto nanos = [&](const std::string& name) {
    const auto found = micro.find(name);
    return found == micro.end() ? NAN : found->second;
  };
  const double drawing_ms = nanos("DrawAllFrames") / 1e6;
  rows->push_back(
      {"drawing (frames::DrawAllFrames, 36 frames)", Fixed(drawing_ms, 3) + " ms", "-", {{"≤ {} ms", drawing_ms, 5}}});
  const char* const timed[][2] = {
      {"a turn, toolkit doing nothing (k = -1)", "Turn/no_pause"},
      {"a turn, toolkit doing nothing (k = 80,000)", "Turn/with_pause"},
      {"key press handler", "KeyPress"},
      {"pointer move, normal mode (translator + handler)", "PointerMove/normal_mode"},
      {"pointer move, mouse mode (translator + handler)", "PointerMove/mouse_mode"},
      {"click (press + release, translator + handler)", "Click"},
      {"not done at start-up: first touch of 36 frames at 32 bits (9.6 MiB)", "FirstTouchOfConvertedFrames"},
      {"expand 249 × 280 from 1-bit rows to 32 bits, 8 pixels a look-up, 36 in turn", "ExpandOneBit"},
      {"turn a frame's 1-bit rows top-down (9 KB)", "TopDownRowsOfAFrame"}};
  for (const auto& [figure, name] : timed) {
    const double ns = nanos(name);
    rows->push_back({figure, ns >= 10'000 ? Fixed(ns / 1000, 1) + " µs" : Fixed(ns, 1) + " ns"});
  }
}

// A frame's cost in mouse mode at each scale against the landed build, the two taking turns.
void FrameCostRows(const Screen& screen, const Build& landed, int rounds, std::vector<Row>* rows) {
  std::map<int, FrameCost> this_cost, landed_cost;  // by scale
  if (landed.ok())
    MeasureFrameCosts(*screen.watcher, screen.display, screen.server, landed.program, rounds, &this_cost, &landed_cost);
  for (const int scale : kFrameCostScales) {
    const FrameCost &now = this_cost[scale], &before = landed_cost[scale];
    const bool measured = now.rounds > 0 && before.rounds > 0;
    const double ratio = measured ? now.us_a_frame() / before.us_a_frame() : NAN;
    rows->push_back(
        {"frame cost in mouse mode, --scale " + std::to_string(scale) + " (a pixel's move a turn, program + server, " +
             std::to_string(rounds) + " rounds of " + std::to_string(std::chrono::seconds(kFrameCostSpan).count()) +
             " s)",
         !measured ? (landed.ok() ? "no frames seen" : "no landed build to measure against")
                   : Fixed(ratio, 2) + " × " + landed.commit + ": " + now.Shown(),
         measured ? landed.commit + ": " + before.Shown() : "-",
         {{"≤ {} × " + (landed.ok() ? landed.commit : "the landed build"), ratio, scale == 1 ? 0.8 : 0.35}}});
  }
}

// The loop stopped with `*`, the pointer at the picture's top-left, beside the landed build.
void StoppedRows(const Screen& screen, const Build& landed, std::vector<Row>* rows) {
  Progress("the stopped loop");
  const Usage stopped = StoppedLoop(*screen.watcher, screen.display, screen.server, OSMINDEL_EXE, kStoppedSpan);
  const Usage landed_stopped =
      landed.ok() ? StoppedLoop(*screen.watcher, screen.display, screen.server, landed.program, kLandedStoppedSpan)
                  : Usage{};
  const double program = stopped.percent.empty() ? NAN : stopped.percent[0];
  rows->push_back({"stopped loop (`*`, the pointer at the picture's top-left), " +
                       std::to_string(std::chrono::seconds(kStoppedSpan).count()) + " s",
                   "program " + Percent(program) + " of a core, server " + Percent(stopped.server_percent),
                   landed.ok() ? landed.commit + ": program " +
                                     Percent(landed_stopped.percent.empty() ? NAN : landed_stopped.percent[0])
                               : "-",
                   {{"program ≤ {} %", program, 0.1}}});
}

// The program started, its first frame on show, and once `settle` has let its start-up
// end (which sets the start-up pace), the pointer moved in over the picture's inner pixel
// (x, y), which sets the pace there.
struct Started {
  std::unique_ptr<Child> process;
  std::uint32_t window = 0;
};
Started StartWithPointerAt(const Screen& screen, const std::vector<std::string>& argv, int x, int y,
                           Clock::duration settle = 300ms) {
  Started started;
  FirstFrame(*screen.watcher, argv, screen.display, 0, &started.process, &started.window, nullptr, settle + 5s);
  if (started.window != 0) {
    std::this_thread::sleep_for(settle);
    screen.watcher->MovePointer(started.window, kBorder + x + 1, kBorder + y + 1);
    std::this_thread::sleep_for(50ms);
    screen.watcher->MovePointer(started.window, kBorder + x, kBorder + y);
    std::this_thread::sleep_for(500ms);
  }
  return started;
}

// The turns a second of a running program over `span`, from the frame positions on show:
// it runs forwards, one position a turn, round the 18 of its set. The pictures are read
// at drawings, at most one each 2 ms, from a few rows. Between two readings the turns are
// the step seen plus whole rounds of 18, which a build that shows a picture only every
// few turns leaves unseen: the rate is the one between `lowest` and `highest` that the
// steps fit best, rounds included, and the turns are then counted with it.
double TurnsPerSecond(Watcher& watcher, std::uint32_t window, Clock::duration span, double lowest, double highest) {
  struct Reading {
    double seconds;  // since the first
    int position;
  };
  std::vector<Reading> readings;
  const Clock::time_point end = Clock::now() + span;
  watcher.Drain();
  std::optional<Clock::time_point> first, last;
  while (const auto drawing = watcher.NextDrawing(end)) {
    if (drawing->window != window || (last && drawing->when - *last < 2ms)) continue;
    const int holder = watcher.HolderOnShowQuickly(window);
    if (holder == 0) continue;  // read between two parts of a frame
    if (!first) first = drawing->when;
    last = drawing->when;
    readings.push_back({std::chrono::duration<double>(*last - *first).count(), (holder - 1) % kPositions});
  }
  if (readings.size() < 10) return NAN;
  // The turns between reading i - 1 and i at `rate`, and how far that is from a whole count.
  const auto turns_at = [&](std::size_t i, double rate, double* off) {
    const int step = (readings[i].position - readings[i - 1].position + kPositions) % kPositions;
    const double expected = rate * (readings[i].seconds - readings[i - 1].seconds);
    const double rounds = std::max(0.0, std::round((expected - step) / kPositions));
    const double turns = step + kPositions * rounds;
    if (off != nullptr) *off += (expected - turns) * (expected - turns);
    return turns;
  };
  double best_rate = lowest, best_off = INFINITY;
  for (double rate = lowest; rate <= highest; rate += 0.25) {
    double off = 0;
    for (std::size_t i = 1; i < readings.size(); ++i) turns_at(i, rate, &off);
    if (off < best_off) std::tie(best_rate, best_off) = std::pair(rate, off);
  }
  double turns = 0;
  for (std::size_t i = 1; i < readings.size(); ++i) turns += turns_at(i, best_rate, nullptr);
  return turns / readings.back().seconds;
}

// Mouse mode's input latency (key to frame) of `program`, `presses` times.
std::vector<double> MouseModeLatency(const Screen& screen, const std::string& program, std::mt19937& random) {
  const Started started = StartWithPointerAt(screen, {program}, 100, 100);
  if (started.window == 0) return {};
  const MouseMode mode = InMouseMode(*screen.watcher, started.window, kBorder + 100, kBorder + 100,
                                     started.process->pid(), screen.server, 2s);
  return MeasureLatency(*screen.watcher, started.window, kFastPaceLatencyPresses, mode.period_ms, random);
}

// The processes of the Wine prefix `prefix` (WINEPREFIX in their environment): the
// program, wineserver, and Wine's desktop and services.
std::vector<pid_t> WineProcesses(const std::string& prefix) {
  std::vector<pid_t> pids;
  const std::string wanted = "WINEPREFIX=" + prefix;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream environment(entry.path() / "environ");
    for (std::string variable; std::getline(environment, variable, '\0');) {
      if (variable == wanted) {
        pids.push_back(std::stoi(name));
        break;
      }
    }
  }
  return pids;
}

// The Windows program under Wine on the bench's Xvfb, the pointer on the picture's
// top-left: every process of the bench's Wine prefix, and Xvfb.
Row WineRow(const Screen& screen, const Options& options) {
  Row row{"Wine: the Windows program, pointer at the top-left, " + std::to_string(kFastPaceSpan.count()) +
          " s: Wine + Xvfb"};
  row.target = {{"together ≤ {} % of a core", NAN, 10}};
  if (options.windows_program.empty()) {
    row.measured = "not measured: no Windows build (./dev windows makes one)";
    return row;
  }
  Progress("the Windows program under Wine, at the fastest pace");
  Capture(screen.display, {OSMINDEL_WINE_PREFIX_SCRIPT, "reset", options.wine_prefix}, 30);
  Started started =
      StartWithPointerAt(screen, {OSMINDEL_WINE_RUN, options.wine_prefix, options.windows_program}, 0, 0, 3s);
  if (started.window != 0) {
    std::this_thread::sleep_for(1s);
    const std::vector<pid_t> wine = WineProcesses(options.wine_prefix);
    const Usage usage = UsageOver(wine, screen.server, [] { std::this_thread::sleep_for(kFastPaceSpan); });
    double all = 0, program = NAN;
    for (std::size_t i = 0; i < wine.size(); ++i) {
      all += usage.percent[i];
      if (wine[i] == started.process->pid()) program = usage.percent[i];
    }
    row.target[0].value = all + usage.server_percent;
    row.measured = "Wine " + Percent(all) + " (the program " + Percent(program) + ") + Xvfb " +
                   Percent(usage.server_percent) + " = " + Percent(all + usage.server_percent) + " of a core";
    row.beside = "Wine's processes counted: the " + std::to_string(wine.size()) +
                 " of the bench's prefix (the program, wineserver, Wine's desktop and services)";
  } else {
    row.measured = "not measured: no frame from the program under Wine";
  }
  started.process.reset();
  Capture(screen.display, {OSMINDEL_WINE_PREFIX_SCRIPT, "stop", options.wine_prefix}, 30);
  return row;
}

// The web page in headless Chromium, the pointer on the picture's top-left: the whole
// browser, beside a blank page's (bench/web_fast_pace.mjs).
Row WebRow(const Options& options) {
  Row row{"web page in headless Chromium, pointer at the top-left, " + std::to_string(kFastPaceSpan.count()) +
          " s: the whole browser"};
  row.target = {{"≤ {} % of a core", NAN, 5}};
  if (options.web_page.empty()) {
    row.measured = "not measured: no web page, or no Node and Chromium (./dev web makes the page)";
    return row;
  }
  Progress("the web page in headless Chromium, at the fastest pace");
  const std::vector<Record> records = Records(
      Capture("", {"node", OSMINDEL_BENCH_WEB_SCRIPT, options.web_page, std::to_string(kFastPaceSpan.count())}, 120),
      "web");
  if (records.empty() || records[0].size() != 2) {
    row.measured = "not measured: the browser did not run";
    return row;
  }
  row.target[0].value = std::stod(records[0][0]);
  row.measured = Percent(row.target[0].value) + " of a core";
  row.beside = "a blank page " + Percent(std::stod(records[0][1]));
  return row;
}

// The fastest pace, the pointer on the picture's top-left, on each display system; the
// turns a second where the pace is slower, and mouse mode's latency, against the build
// before turns were batched (when bench/run built it).
void FastPaceRows(const Screen& screen, const Options& options, std::vector<Row>* rows) {
  const Build& before = options.unbatched;
  const std::string span = std::to_string(kFastPaceSpan.count()) + " s";
  Progress("the fastest pace on X11, this build and " + (before.ok() ? before.commit : "no older one"));
  const auto top_left = [&](const std::string& program) {
    const Started started = StartWithPointerAt(screen, {program}, 0, 0);
    if (started.window == 0) return Usage{};
    return UsageOver({started.process->pid()}, screen.server, [] { std::this_thread::sleep_for(kFastPaceSpan); });
  };
  const Usage x11 = top_left(OSMINDEL_EXE);
  rows->push_back({"X11, pointer at the top-left (k = 0), " + span + ": program + server",
                   UsageText(x11) + " of a core",
                   before.ok() ? before.commit + ": " + UsageText(top_left(before.program)) : "-",
                   {{"together ≤ {} % of a core", Together(x11), 5}}});

  Progress("turns a second on X11 where the pointer sets a slower pace");
  struct Place {
    const char* name;
    int x, y;
  };
  for (const Place& place :
       {Place{"the bottom-right", kInnerWidth - 1, kVisibleInnerRows - 1}, Place{"the middle", 124, 140}}) {
    // No slower than half the pause alone allows, nor faster than half as fast again;
    // this build within a tenth of the older one's.
    const double pause_alone =
        1e9 / static_cast<double>(CountingSteps(input::PaceAt(UserX(place.x), UserY(place.y))) * kNanosPerCountingStep);
    const auto turns = [&](const std::string& program, double lowest, double highest) {
      const Started started = StartWithPointerAt(screen, {program}, place.x, place.y);
      return started.window == 0 ? NAN
                                 : TurnsPerSecond(*screen.watcher, started.window, kFastPaceSpan, lowest, highest);
    };
    // The two builds take turns, so that a slow spell of the machine spreads over both.
    std::vector<double> theirs_runs, ours_runs;
    for (int round = 0; round < kTurnRounds; ++round) {
      if (before.ok()) theirs_runs.push_back(turns(before.program, pause_alone / 2, pause_alone * 1.5));
      const double guide = theirs_runs.empty() || std::isnan(theirs_runs.back()) ? NAN : theirs_runs.back();
      ours_runs.push_back(std::isnan(guide) ? turns(OSMINDEL_EXE, pause_alone / 2, pause_alone * 1.5)
                                            : turns(OSMINDEL_EXE, guide * 0.9, guide * 1.1));
    }
    const double theirs = Median(theirs_runs), ours = Median(ours_runs);
    rows->push_back({"X11 turns a second, pointer at " + std::string(place.name) + " (" + std::to_string(place.x) +
                         ", " + std::to_string(place.y) +
                         "), k = " + Fixed(input::PaceAt(UserX(place.x), UserY(place.y)), 2) + ", " + span + " × " +
                         std::to_string(kTurnRounds) + " rounds",
                     Fixed(ours, 1),
                     before.ok() ? before.commit + ": " + Fixed(theirs, 1) : "-",
                     {{"within {} % of " + (before.ok() ? before.commit : "the older build"),
                       100 * std::fabs(ours / theirs - 1), 1}}});
  }

  Progress("input latency in mouse mode, this build and the older one");
  std::mt19937 random(20270102);
  const std::vector<double> ours = MouseModeLatency(screen, OSMINDEL_EXE, random);
  const std::vector<double> theirs =
      before.ok() ? MouseModeLatency(screen, before.program, random) : std::vector<double>{};
  const auto latency_text = [](const std::vector<double>& latencies) {
    return Fixed(Median(latencies), 1) + " ms median, " + Fixed(Max(latencies), 1) + " ms max (" +
           std::to_string(latencies.size()) + " presses)";
  };
  rows->push_back({"input latency in mouse mode (key to frame), this build against the older one",
                   latency_text(ours),
                   before.ok() ? before.commit + ": " + latency_text(theirs) : "-",
                   {{"median ≤ " + (before.ok() ? before.commit : "the older build") + "'s + {} ms",
                     Median(ours) - Median(theirs), 2}}});

  Progress("the Wayland program at the fastest pace, in a headless sway");
  for (Row& row :
       WaylandFastPaceRows(MeasureWaylandFastPace(static_cast<double>(kFastPaceSpan.count()), OnMeasuredCpu)))
    rows->push_back(std::move(row));
  rows->push_back(WineRow(screen, options));
  rows->push_back(WebRow(options));
}

// The Wayland program's start-up, memory and libraries, taking turns with the X11 start-up.
void WaylandRows(const Screen& screen, std::vector<Row>* rows) {
  Progress("the Wayland program in a headless sway, taking turns with the X11 program's start-up");
  std::vector<double> x11_startup;
  const WaylandFigures wayland = MeasureWayland(kStartUpRuns, OnMeasuredCpu,
                                                [&] { AddX11StartUp(*screen.watcher, screen.display, &x11_startup); });
  for (Row& row : WaylandRows(wayland, Median(x11_startup))) rows->push_back(std::move(row));
}

// Every part in turn, or the one `options` names, then the one table.
int Main(const Options& options) {
  const bool every_part = options.part.empty();
  std::vector<Row> rows;
  std::map<std::string, double> micro;
  if (every_part) {
    Progress("micro-benchmarks of the pure parts");
    for (const MicroResult& result : RunMicroBenchmarks()) micro[result.name] = result.nanos;
  }
  std::unique_ptr<test_support::XvfbServer> server;
  const std::string display = StartXvfb(&server);
  if (display.empty()) {
    std::fprintf(stderr, "bench: Xvfb did not start\n");
    return 1;
  }
  if (every_part) {
    FramePathRows(display, &rows);  // first, while no one else draws
    TurnRows(display, &rows);
  }
  Watcher watcher(display);
  if (!watcher.ok()) {
    std::fprintf(stderr, "bench: cannot watch the display (no DAMAGE extension?)\n");
    return 1;
  }
  const Screen screen{display, server->pid(), &watcher};
  if (every_part) {
    const StartUpFigures startup = StartUpRows(screen, &rows);
    RunningRows(screen, startup, &rows);
    MicroRows(micro, &rows);
  }
  if (every_part || options.part == "frame-cost") FrameCostRows(screen, options.landed, options.rounds, &rows);
  if (every_part) StoppedRows(screen, options.landed, &rows);
  if (every_part || options.part == "fast-pace") FastPaceRows(screen, options, &rows);
  if (every_part || options.part == "wayland") WaylandRows(screen, &rows);

  std::printf(
      "osmindel bench, %s; Xvfb %s and the process under test on CPU %d; processor time is run time "
      "from /proc/<pid>/task/*/schedstat\n\n",
      MachineLine().c_str(), display.c_str(), Cpus().measured_cpu());
  PrintTable(rows);
  return 0;
}

}  // namespace
}  // namespace osmindel::bench

// Arguments (bench/run gives them): --part frame-cost|wayland|fast-pace for one part
// alone, --rounds N of the frame cost, --landed and --unbatched PROGRAM COMMIT for the
// older builds, --windows PROGRAM WINE_PREFIX, --web PAGE.
int main(int argc, char** argv) {
  osmindel::bench::Options options;
  const std::vector<std::string> args(argv + 1, argv + argc);
  bool ok = true;
  for (std::size_t i = 0; i < args.size() && ok; ++i) {
    const auto value = [&](std::string* into) {
      ok = ok && i + 1 < args.size();
      if (ok) *into = args[++i];
    };
    std::string rounds;
    if (args[i] == "--part") {
      value(&options.part);
    } else if (args[i] == "--rounds") {
      value(&rounds);
      options.rounds = ok ? std::atoi(rounds.c_str()) : 0;
    } else if (args[i] == "--landed") {
      value(&options.landed.program);
      value(&options.landed.commit);
    } else if (args[i] == "--unbatched") {
      value(&options.unbatched.program);
      value(&options.unbatched.commit);
    } else if (args[i] == "--windows") {
      value(&options.windows_program);
      value(&options.wine_prefix);
    } else if (args[i] == "--web") {
      value(&options.web_page);
    } else {
      ok = false;
    }
  }
  const std::string& part = options.part;
  if (!ok || options.rounds <= 0 ||
      !(part.empty() || part == "frame-cost" || part == "wayland" || part == "fast-pace")) {
    std::fprintf(stderr,
                 "usage: osmindel_bench [--part frame-cost|wayland|fast-pace] [--rounds N] "
                 "[--landed PROGRAM COMMIT] [--unbatched PROGRAM COMMIT] [--windows PROGRAM WINE_PREFIX] "
                 "[--web PAGE]\n");
    return 2;
  }
  return osmindel::bench::Main(options);
}
