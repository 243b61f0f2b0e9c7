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
// and prints one table. Below it: a frame's cost in mouse mode at scales 4 and 1 against
// the landed build measured in the same run (when bench/run could build it), the
// processor time of the stopped loop, and the Wayland program's figures (bench/wayland.h). Progress goes to stderr; the figures to stdout.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/prctl.h>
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
#include <iterator>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "animation/animation.h"
#include "app/window_rules.h"
#include "bench/micro.h"
#include "bench/process_figures.h"
#include "bench/processor_time.h"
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
struct PaceUnderTest {
  double k;
  int turns_per_round;
};
constexpr PaceUnderTest kPaces[] = {{-1, 600},    {0, 600}, {1'000, 300}, {10'000, 100}, {kMouseModePace, 25},
                                    {kStartUpPace, 4}};
constexpr int kPacingRounds = 3;
// The frame cost against the landed build: rounds of a span at each scale and build.
constexpr int kFrameCostRounds = 4;
constexpr auto kFrameCostSpan = 5s;
constexpr int kFrameCostScales[] = {4, 1};
constexpr auto kStoppedSpan = 10s, kLandedStoppedSpan = 3s;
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

std::string Fixed(double value, int decimals) {
  if (std::isnan(value)) return "n/a";
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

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
// stdout and stderr are the driver's, or /dev/null when `quiet`.
class Child : public Process {
 public:
  Child(const std::vector<std::string>& argv, const std::string& display, bool quiet = false)
      : Process([&] {
          if (quiet) {
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDOUT_FILENO);
            dup2(devnull, STDERR_FILENO);
          }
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

// ---- the table ----

struct Row {
  std::string figure, measured, floor, target, verdict;
};

std::string Verdict(bool measured, bool met) { return !measured ? "not measured" : met ? "met" : "MISSED"; }

// Width on screen: the cells hold a few multi-byte signs (µ, ×, ≤).
std::size_t Shown(const std::string& text) {
  std::size_t shown = 0;
  for (const char c : text) shown += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return shown;
}

void PrintTable(const std::vector<Row>& rows) {
  const Row header{"figure", "measured", "floor (same run)", "target", "result"};
  const auto cells = [](const Row& row) {
    return std::array<const std::string*, 5>{&row.figure, &row.measured, &row.floor, &row.target, &row.verdict};
  };
  std::array<std::size_t, 5> width{};
  const auto widen = [&](const Row& row) {
    for (int i = 0; i < 5; ++i) width[i] = std::max(width[i], Shown(*cells(row)[i]));
  };
  widen(header);
  for (const Row& row : rows) widen(row);
  const auto print = [&](const Row& row) {
    std::string line = "|";
    for (int i = 0; i < 5; ++i) line += " " + *cells(row)[i] + std::string(width[i] - Shown(*cells(row)[i]), ' ') + " |";
    std::printf("%s\n", line.c_str());
  };
  print(header);
  std::string rule = "|";
  for (std::size_t w : width) rule += std::string(w + 2, '-') + "|";
  std::printf("%s\n", rule.c_str());
  for (const Row& row : rows) print(row);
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
  double median_us = NAN;  // the period
  double rest_us = NAN;    // the period less the wait
  double wait_us = NAN;    // the wait, start to return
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

// Execs argv and waits until `holder` (any frame for 0) is on show in a window it opened. Returns the time
// from just before the exec in ms (NaN if it never came), and leaves the process running.
struct StartUpPhases {
  std::vector<double> created, mapped;  // exec to the window created, and mapped, in ms
};

double FirstFrame(Watcher& watcher, const std::vector<std::string>& argv, const std::string& display, int holder,
                  std::unique_ptr<Child>* process, std::uint32_t* window = nullptr,
                  StartUpPhases* phases = nullptr) {
  watcher.Drain();
  const Clock::time_point start = Clock::now();
  *process = Cpus().Measured([&] { return std::make_unique<Child>(argv, display); });
  while (const auto drawing = watcher.NextDrawing(start + 5s)) {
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
  const double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
  Usage usage;
  usage.seconds = ns / 1e9;
  for (std::size_t i = 0; i < pids.size(); ++i)
    usage.percent.push_back(100 * static_cast<double>((ProcessorTimeOf(pids[i]) - before[i]).run_ns) / ns);
  usage.server_percent = server > 0 ? 100 * static_cast<double>((ProcessorTimeOf(server) - server_before).run_ns) / ns
                                    : NAN;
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
std::vector<double> MeasureLatency(Watcher& watcher, std::uint32_t window, int presses,
                                   double period_ms, std::mt19937& random) {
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
  std::snprintf(text, sizeof text, "%u cores, %s %s", std::thread::hardware_concurrency(), name.sysname,
                name.release);
  return text;
}

std::string Percent(double value) { return Fixed(value, 3) + " %"; }

// The frame cost of this build against the landed one, by scale, beside the targets.
// "" as `landed_name`: there was no landed build to measure against.
void PrintFrameCost(std::map<int, FrameCost> this_cost, std::map<int, FrameCost> landed_cost, int rounds,
                    const std::string& landed_name) {
  std::printf("\nframe cost in mouse mode, the pointer moved a pixel a turn, program + X server, %d rounds of %lld s:\n",
              rounds, static_cast<long long>(std::chrono::seconds(kFrameCostSpan).count()));
  for (const int scale : kFrameCostScales) {
    const double target = scale == 1 ? 0.8 : 0.35;
    const FrameCost& now = this_cost[scale];
    const FrameCost& before = landed_cost[scale];
    if (now.rounds == 0 || before.rounds == 0) {
      std::printf("  --scale %d: not measured (%s); target ≤ %.2f ×\n", scale,
                  landed_name.empty() ? "no landed build to measure against" : "no frames seen", target);
      continue;
    }
    const double ratio = now.us_a_frame() / before.us_a_frame();
    std::printf("  --scale %d: %.2f × the landed build %s (this build %s; landed %s); target ≤ %.2f ×: %s\n", scale,
                ratio, landed_name.c_str(), now.Shown().c_str(), before.Shown().c_str(), target,
                Verdict(true, ratio <= target).c_str());
  }
}

// One start-up of the X11 program, exec to its first frame on screen, added to `ms`.
void AddX11StartUp(Watcher& watcher, const std::string& display, std::vector<double>* ms) {
  std::unique_ptr<Child> process;
  const double first_frame = FirstFrame(watcher, {OSMINDEL_EXE}, display, 0, &process);
  if (!std::isnan(first_frame)) ms->push_back(first_frame);
}

// `landed`: the program as built from the landed commit `landed_name`, for the frame cost
// beside it ("" to leave that out).
int Main(const std::string& landed, const std::string& landed_name) {
  std::vector<Row> rows;

  Progress("micro-benchmarks of the pure parts");
  std::map<std::string, double> micro;
  for (const MicroResult& result : RunMicroBenchmarks()) micro[result.name] = result.nanos;

  std::unique_ptr<test_support::XvfbServer> server;
  const std::string display = StartXvfb(&server);
  if (display.empty()) {
    std::fprintf(stderr, "bench: Xvfb did not start\n");
    return 1;
  }
  const int server_pid = server->pid();

  // First, while no one else draws: the ways to show a frame.
  Progress("the ways to show a frame, client and server (about a minute)");
  const std::map<std::pair<std::string, int>, Cost> frame_paths = MeasureFramePaths(display);

  Progress("turn cost: the floor and the program at k = -1, taking turns");
  std::vector<double> floor_turns, program_turns, floor_turn_cpu, program_turn_cpu;
  for (int run = 0; run < kTurnCostRuns; ++run) {
    if (const FloorTurns floor = MeasureFloorTurns(display, kTurnCostTurns, -1); !std::isnan(floor.period_us)) {
      floor_turns.push_back(floor.period_us);
      floor_turn_cpu.push_back(floor.cost.total());
    }
    const std::vector<PaceFigure> bare_run = MeasurePaces(display, 1, {{-1, kTurnCostTurns}});
    if (!bare_run.empty()) {
      program_turns.push_back(bare_run[0].median_us);
      program_turn_cpu.push_back(bare_run[0].cost.total());
    }
  }
  Progress("turn periods at fixed paces, and the floor with the same pauses");
  const std::vector<PaceFigure> paces = MeasurePaces(display, kPacingRounds, {std::begin(kPaces), std::end(kPaces)});
  std::map<double, FloorTurns> floor_paces;  // k to the floor's turns at that pace
  for (const PaceUnderTest& pace : kPaces)
    floor_paces[pace.k] = MeasureFloorTurns(display, pace.turns_per_round * kPacingRounds, pace.k);

  Watcher watcher(display);
  if (!watcher.ok()) {
    std::fprintf(stderr, "bench: cannot watch the display (no DAMAGE extension?)\n");
    return 1;
  }

  Progress("start-up, " + std::to_string(kStartUpRuns) + " runs each of the program and the floor");
  std::vector<double> startup, floor_startup, floor_peak;
  int libraries = -1, floor_libraries = -1;
  StartUpPhases phases, floor_phases;
  for (int run = 0; run < kStartUpRuns; ++run) {
    std::unique_ptr<Child> process;
    const double program_ms = FirstFrame(watcher, {OSMINDEL_EXE}, display, 0, &process, nullptr, &phases);
    if (!std::isnan(program_ms)) {
      startup.push_back(program_ms);
      libraries = std::max(libraries, SharedLibraries(process->pid()));
    }
    process.reset();
    const double floor_ms =
        FirstFrame(watcher, {OSMINDEL_BENCH_FLOOR_EXE, "show"}, display, 1, &process, nullptr, &floor_phases);
    if (!std::isnan(floor_ms)) {
      floor_startup.push_back(floor_ms);
      floor_peak.push_back(PeakResidentMiB(process->pid()));
      floor_libraries = std::max(floor_libraries, SharedLibraries(process->pid()));
    }
    process.reset();
  }

  Progress("processor of the floor and of the X server at the start-up pace and at k = 80,000");
  const auto floor_usage = [&](const std::vector<std::string>& arguments) {
    std::unique_ptr<Child> floor;
    std::uint32_t window = 0;
    std::vector<std::string> argv{OSMINDEL_BENCH_FLOOR_EXE};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    FirstFrame(watcher, argv, display, 0, &floor, &window);
    Usage usage;
    if (window != 0) {
      std::this_thread::sleep_for(500ms);
      usage = UsageOver({floor->pid()}, server_pid, [&] { WatchDrawings(watcher, window, kProcessorSpan, [] {}); });
    }
    floor.reset();
    return usage;
  };
  const Usage floor_at_startup_pace = floor_usage({"turns", "0", Fixed(kStartUpPace, 0)});
  const Usage floor_at_mouse_pace = floor_usage({"turns", "0", Fixed(kMouseModePace, 0)});

  Progress("processor, memory and input latency on the running program");
  std::unique_ptr<Child> program, still_floor;
  std::uint32_t window = 0;
  FirstFrame(watcher, {OSMINDEL_EXE}, display, 0, &program, &window);
  const bool running = program && window != 0;
  Usage at_startup_pace, pointer_still;
  MouseMode in_mouse_mode;
  double period_startup_pace = NAN, peak = NAN;
  int running_libraries = -1;
  std::vector<double> latency_startup_pace, latency_mouse_mode;
  std::mt19937 random(20240611);
  if (running) {
    std::this_thread::sleep_for(500ms);  // the start-up's yields are long over
    at_startup_pace = UsageOver({program->pid()}, server_pid, [&] {
      period_startup_pace = WatchDrawings(watcher, window, kProcessorSpan, [] {});
    });
    latency_startup_pace =
        MeasureLatency(watcher, window, kPressesAtStartUpPace, period_startup_pace, random);
    // Mouse mode: a click, then each move sets k = 80,000 and steps one frame.
    in_mouse_mode = InMouseMode(watcher, window, 100, 100, program->pid(), server_pid, kProcessorSpan);

    // The pointer still: the same frame each turn, nothing to send. The floor does the
    // same beside it, over the same span: neither draws, so the server's time is theirs.
    still_floor = Cpus().Measured([&] {
      return std::make_unique<Child>(
          std::vector<std::string>{OSMINDEL_BENCH_FLOOR_EXE, "turns", "0", Fixed(kMouseModePace, 0), "still"}, display);
    });
    std::this_thread::sleep_for(1000ms);
    pointer_still = UsageOver({program->pid(), still_floor->pid()}, server_pid,
                              [&] { std::this_thread::sleep_for(kProcessorSpan); });
    still_floor.reset();
    latency_mouse_mode = MeasureLatency(watcher, window, kPressesInMouseMode, in_mouse_mode.period_ms, random);
    peak = PeakResidentMiB(program->pid());
    running_libraries = SharedLibraries(program->pid());
  }
  program.reset();

  // Against the landed build in the same run: a frame's cost at each scale, the two builds
  // taking turns, and the stopped loop.
  std::map<int, FrameCost> this_cost, landed_cost;  // by scale
  if (!landed.empty()) MeasureFrameCosts(watcher, display, server_pid, landed, kFrameCostRounds, &this_cost, &landed_cost);
  Progress("the stopped loop");
  const Usage stopped = StoppedLoop(watcher, display, server_pid, OSMINDEL_EXE, kStoppedSpan);
  const Usage landed_stopped =
      landed.empty() ? Usage{} : StoppedLoop(watcher, display, server_pid, landed, kLandedStoppedSpan);

  // ---- rows ----
  {
    // The ways to show a frame, and which is cheapest in each loop.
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
        const auto found = frame_paths.find({way[0], loop.period_us});
        if (found != frame_paths.end() && found->second.total() < best) {
          best = found->second.total();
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
        const auto found = frame_paths.find({way[0], loop.period_us});
        const Cost cost = found == frame_paths.end() ? Cost{} : found->second;
        if (!measured.empty()) measured += "; ";
        measured += loop_name(loop.period_us) + ": " + Shown(cost);
        if (!by_ticks.empty()) by_ticks += " / ";
        by_ticks += Fixed(cost.server_stat_us, 0);
        if (cheapest[loop.period_us] == way[0]) best += (best.empty() ? "cheapest at " : ", ") + loop_name(loop.period_us);
      }
      rows.push_back({std::string("a frame, ") + way[1] + ": client + server", measured,
                      "server by stat ticks: " + by_ticks + " µs", "the cheapest is kept",
                      best.empty() ? "-" : best});
    }
    std::string wake;
    for (const FramePathLoop& loop : kFramePathLoops) {
      if (loop.period_us == 0) continue;
      const auto found = frame_paths.find({"none", loop.period_us});
      if (!wake.empty()) wake += "; ";
      wake += loop_name(loop.period_us) + ": " + Shown(found == frame_paths.end() ? Cost{} : found->second);
    }
    rows.push_back({"  the same loop showing nothing (wake-ups alone)", wake, "-", "-", "-"});
  }

  const auto pace_of = [&](double k) -> const PaceFigure* {
    for (const PaceFigure& figure : paces)
      if (figure.k == k) return &figure;
    return nullptr;
  };
  // The pause is the wait itself, start to return: with a frame still in the server's
  // hands, part of the rest of a turn moves into the wait, so the period less the k = -1
  // period is not the pause. How much the rest of the turn changes is shown beside it.
  const PaceFigure* bare = pace_of(-1);
  for (const PaceUnderTest& pace : kPaces) {
    if (pace.k < 0) continue;
    const PaceFigure* figure = pace_of(pace.k);
    const double expected_us = static_cast<double>(CountingSteps(pace.k) * kNanosPerCountingStep) / 1000;
    const bool measured = figure != nullptr && bare != nullptr;
    const double pause_us = measured ? figure->wait_us : NAN;
    const double error_us = pause_us - expected_us;
    const bool long_pause = expected_us >= 1000;
    const bool met = long_pause ? std::fabs(error_us) <= 0.01 * expected_us : std::fabs(error_us) <= 30;
    const auto error_text = [&](double error) {
      return long_pause ? Fixed(100 * error / expected_us, 2) + " %" : Fixed(error, 1) + " µs";
    };
    std::string shown = expected_us >= 1000 ? Fixed(pause_us / 1000, 3) + " ms" : Fixed(pause_us, 1) + " µs";
    shown += ", error " + error_text(error_us);
    shown += " (" + std::to_string(measured ? figure->turns : 0) + " turns; period " +
             (measured ? Fixed(figure->median_us - bare->median_us, 1) : std::string("n/a")) +
             " µs over k = -1's, rest of turn " +
             (measured ? Fixed(figure->rest_us - bare->rest_us, 1) : std::string("n/a")) + " µs more)";
    const FloorTurns& floor = floor_paces[pace.k];
    rows.push_back({"pause at k = " + Fixed(pace.k, 0) + " (" +
                        (expected_us >= 1000 ? Fixed(expected_us / 1000, 1) + " ms" : Fixed(expected_us, 2) + " µs") +
                        ")",
                    shown,
                    "same pause: error " + error_text(floor.wait_us - expected_us) + " (period " +
                        Fixed(floor.period_us - floor_paces[-1].period_us, 1) + " µs over k = -1's)",
                    long_pause ? "median error ≤ 1 %" : "median error ≤ 30 µs", Verdict(measured, met)});
  }
  for (const PaceUnderTest& pace : kPaces) {
    const PaceFigure* figure = pace_of(pace.k);
    rows.push_back({"processor per turn at k = " + Fixed(pace.k, 0) + ", program + server",
                    figure ? Shown(figure->cost) : "n/a", Shown(floor_paces[pace.k].cost), "-", "-"});
  }
  const auto runs = [](const std::vector<double>& medians) {
    std::string text;
    for (const double median : medians) {
      if (!text.empty()) text += ' ';
      text += Fixed(median, 0);
    }
    return text;
  };
  // The median of runs of the program against the floor's, within `factor` of it.
  const auto runs_row = [&](const std::string& figure, const std::vector<double>& program,
                            const std::vector<double>& floor, const std::string& floor_is, double factor,
                            const std::string& target) {
    const double program_us = Median(program), floor_us = Median(floor);
    rows.push_back({figure,
                    Fixed(program_us, 1) + " µs, " + Fixed(program_us / floor_us, 2) + " × floor (runs: " +
                        runs(program) + ")",
                    Fixed(floor_us, 1) + " µs" + floor_is + " (runs: " + runs(floor) + ")", target,
                    Verdict(!program.empty() && !floor.empty(), program_us <= factor * floor_us)});
  };
  runs_row("turn cost (k = -1, new frame each turn)", program_turns, floor_turns, " show + events + flush", 1,
           "≤ floor");
  runs_row("processor per turn at k = -1, program + server", program_turn_cpu, floor_turn_cpu, "", 1.1,
           "≤ 1.1 × floor");
  {
    const double median = Median(startup), floor_median = Median(floor_startup);
    const bool measured = startup.size() * 2 > kStartUpRuns && !floor_startup.empty();
    rows.push_back({"start-up (exec to first frame on screen)",
                    Fixed(median, 1) + " ms median, p90 " + Fixed(Quantile(startup, 0.9), 1) + " (" +
                        std::to_string(startup.size()) + " runs), " + Fixed(median / floor_median, 2) + " × floor",
                    Fixed(floor_median, 1) + " ms median (" + std::to_string(floor_startup.size()) + " runs)",
                    "≤ 60 ms and ≤ 1.2 × floor", Verdict(measured, median <= 60 && median <= 1.2 * floor_median)});
    rows.push_back({"  start-up: exec to window created / mapped",
                    Fixed(Median(phases.created), 1) + " / " + Fixed(Median(phases.mapped), 1) + " ms",
                    Fixed(Median(floor_phases.created), 1) + " / " + Fixed(Median(floor_phases.mapped), 1) + " ms",
                    "-", "-"});
  }
  const auto usage_text = [](const Usage& usage, std::size_t of = 0) {
    if (usage.percent.size() <= of) return std::string("n/a");
    return Percent(usage.percent[of]) + " + server " + Percent(usage.server_percent) + " = " +
           Percent(usage.percent[of] + usage.server_percent);
  };
  const auto together = [](const Usage& usage) {
    return usage.percent.empty() ? NAN : usage.percent[0] + usage.server_percent;
  };
  {
    const double program = together(at_startup_pace), floor = together(floor_at_startup_pace);
    rows.push_back({"processor at the start-up pace, 10 s (program + server)",
                    usage_text(at_startup_pace) + " of one core, " + Fixed(program / floor, 2) + " × floor",
                    usage_text(floor_at_startup_pace), "program ≤ 1 %; together ≤ 1.1 × floor",
                    Verdict(!std::isnan(program) && !std::isnan(floor),
                            at_startup_pace.percent[0] <= 1 && program <= 1.1 * floor)});
  }
  rows.push_back({"processor at k = 80,000 (mouse mode, a move a frame), 10 s",
                  usage_text(in_mouse_mode.usage) + " of one core",
                  usage_text(floor_at_mouse_pace) + " (a new frame each turn, no moves)", "program ≤ 3 %",
                  Verdict(!in_mouse_mode.usage.percent.empty(),
                          !in_mouse_mode.usage.percent.empty() && in_mouse_mode.usage.percent[0] <= 3)});
  {
    const bool measured = pointer_still.percent.size() == 2;
    const double program = measured ? pointer_still.percent[0] : NAN, floor = measured ? pointer_still.percent[1] : NAN;
    rows.push_back({"processor at k = 80,000, pointer still (same frame), 10 s",
                    "program " + Percent(program) + " (" + Fixed(program / floor, 2) + " × floor), server " +
                        Percent(pointer_still.server_percent) + " (program and floor together)",
                    Percent(floor) + " (nothing sent: wake-ups alone), same span",
                    "server ≈ 0 (≤ 0.02 %); program ≤ floor",
                    Verdict(measured, pointer_still.server_percent <= 0.02 && program <= floor)});
  }
  rows.push_back({"memory (peak resident set, VmHWM)", Fixed(peak, 2) + " MiB", Fixed(Median(floor_peak), 2) + " MiB",
                  "≤ 5 MiB", Verdict(!std::isnan(peak), peak <= 5)});
  {
    // Xlib's 10, 3 more for memory shared by descriptor and for the monitors, and the 4
    // that the Wayland layer links (the program runs on either display system).
    constexpr int kLibraryTarget = 17;
    const int loaded = std::max(libraries, running_libraries);
    rows.push_back({"shared libraries loaded (distinct *.so* in /proc/<pid>/maps)", std::to_string(loaded),
                    std::to_string(floor_libraries), "≤ " + std::to_string(kLibraryTarget),
                    Verdict(loaded > 0, loaded <= kLibraryTarget)});
  }
  const auto latency_row = [&](const std::string& figure, const std::vector<double>& latencies, double period) {
    const double worst = Max(latencies);
    rows.push_back({figure,
                    Fixed(Median(latencies), 1) + " ms median, " + Fixed(worst, 1) + " ms max (" +
                        std::to_string(latencies.size()) + " presses)",
                    "turn period " + Fixed(period, 2) + " ms", "≤ turn period + 2 ms",
                    Verdict(!latencies.empty(), worst <= period + 2)});
  };
  latency_row("input latency at the start-up pace (key to frame)", latency_startup_pace, period_startup_pace);
  latency_row("input latency at k = 80,000 (mouse mode)", latency_mouse_mode, in_mouse_mode.period_ms);
  {
    const auto found = micro.find("DrawAllFrames");
    const double ms = found == micro.end() ? NAN : found->second / 1e6;
    rows.push_back({"drawing (frames::DrawAllFrames, 36 frames)", Fixed(ms, 3) + " ms", "-", "≤ 5 ms",
                    Verdict(!std::isnan(ms), ms <= 5)});
  }
  const auto micro_row = [&](const std::string& figure, const std::string& name, const std::string& floor = "-") {
    const auto found = micro.find(name);
    const double ns = found == micro.end() ? NAN : found->second;
    rows.push_back({figure, ns >= 10'000 ? Fixed(ns / 1000, 1) + " µs" : Fixed(ns, 1) + " ns", floor, "-", "-"});
  };
  micro_row("a turn, toolkit doing nothing (k = -1)", "Turn/no_pause");
  micro_row("a turn, toolkit doing nothing (k = 80,000)", "Turn/with_pause");
  micro_row("key press handler", "KeyPress");
  micro_row("pointer move, normal mode (translator + handler)", "PointerMove/normal_mode");
  micro_row("pointer move, mouse mode (translator + handler)", "PointerMove/mouse_mode");
  micro_row("click (press + release, translator + handler)", "Click");
  micro_row("not done at start-up: first touch of 36 frames at 32 bits (9.6 MiB)", "FirstTouchOfConvertedFrames");
  micro_row("expand 249 × 280 from 1-bit rows to 32 bits, 8 pixels a look-up, 36 in turn", "ExpandOneBit");
  micro_row("turn a frame's 1-bit rows top-down (9 KB)", "TopDownRowsOfAFrame");

  Progress("the Wayland program in a headless sway, taking turns with the X11 program's start-up");
  std::vector<double> x11_startup;
  const WaylandFigures wayland =
      MeasureWayland(kStartUpRuns, OnMeasuredCpu, [&] { AddX11StartUp(watcher, display, &x11_startup); });

  std::printf("osmindel bench, %s; Xvfb %s and the process under test on CPU %d; processor time is run time "
              "from /proc/<pid>/task/*/schedstat\n\n",
              MachineLine().c_str(), display.c_str(), Cpus().measured_cpu());
  PrintTable(rows);

  PrintFrameCost(this_cost, landed_cost, kFrameCostRounds, landed.empty() ? "" : landed_name);
  const bool stopped_measured = !stopped.percent.empty();
  std::printf("stopped loop (`*`, the pointer at the picture's top-left), %lld s: program %s of a core, server %s "
              "(landed build: program %s); target < 0.1 %%: %s\n",
              static_cast<long long>(std::chrono::seconds(kStoppedSpan).count()),
              stopped_measured ? Percent(stopped.percent[0]).c_str() : "n/a", Percent(stopped.server_percent).c_str(),
              landed_stopped.percent.empty() ? "n/a" : Percent(landed_stopped.percent[0]).c_str(),
              Verdict(stopped_measured, stopped_measured && stopped.percent[0] < 0.1).c_str());
  PrintWayland(wayland, Median(x11_startup));
  return 0;
}

// One part of the bench alone, on an Xvfb server of its own that the watcher watches:
// `measure(watcher, display, server_pid)` measures and prints.
template <typename Measure>
int OnePart(Measure measure) {
  std::unique_ptr<test_support::XvfbServer> server;
  const std::string display = StartXvfb(&server);
  Watcher watcher(display);
  if (display.empty() || !watcher.ok()) {
    std::fprintf(stderr, "bench: Xvfb did not start, or cannot be watched\n");
    return 1;
  }
  measure(watcher, display, server->pid());
  return 0;
}

// Only the frame cost against the landed build, over `rounds`: for trying a change to the
// frame path without the whole run.
int FrameCostOnly(int rounds, const std::string& landed, const std::string& landed_name) {
  return OnePart([&](Watcher& watcher, const std::string& display, int server) {
    std::map<int, FrameCost> this_cost, landed_cost;
    MeasureFrameCosts(watcher, display, server, landed, rounds, &this_cost, &landed_cost);
    PrintFrameCost(this_cost, landed_cost, rounds, landed_name);
  });
}

// Only the Wayland figures, beside the X11 program's start-up measured taking turns with them:
// for trying a change to the Wayland start without the whole run.
int WaylandOnly() {
  return OnePart([](Watcher& watcher, const std::string& display, int) {
    std::vector<double> x11_startup;
    const WaylandFigures wayland =
        MeasureWayland(kStartUpRuns, OnMeasuredCpu, [&] { AddX11StartUp(watcher, display, &x11_startup); });
    PrintWayland(wayland, Median(x11_startup));
  });
}

}  // namespace
}  // namespace osmindel::bench

// Arguments: none, or the landed build's program and the name of its commit; or
// --frame-cost ROUNDS and those two, for the frame cost alone; or --wayland, for the
// Wayland figures alone.
int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--wayland") return osmindel::bench::WaylandOnly();
  if (argc == 5 && std::string(argv[1]) == "--frame-cost" && std::atoi(argv[2]) > 0)
    return osmindel::bench::FrameCostOnly(std::atoi(argv[2]), argv[3], argv[4]);
  if (argc != 1 && argc != 3) {
    std::fprintf(stderr, "usage: osmindel_bench [LANDED_PROGRAM LANDED_COMMIT]\n"
                         "       osmindel_bench --frame-cost ROUNDS LANDED_PROGRAM LANDED_COMMIT\n"
                         "       osmindel_bench --wayland\n");
    return 2;
  }
  return osmindel::bench::Main(argc == 3 ? argv[1] : "", argc == 3 ? argv[2] : "");
}
