// The benchmark driver. On an Xvfb server of its own it measures, each beside a floor
// measured in the same run (a bare SDL program of the same kind, osmindel_bench_floor):
//   - the pause at fixed paces and the cost of a turn (osmindel_bench_pacing: the real
//     toolkit and window object with a timing toolkit in between),
//   - the start-up, exec to the first frame on screen, as an X client watching the window
//     sees it (DAMAGE, bench/watch.h),
//   - the processor time over 10 s at the start-up pace and in mouse mode (k = 80,000,
//     with the pointer moved once a frame), the peak resident set, and the latency from
//     an XTest key press to the changed frame, all on the real program,
//   - the pure parts (a turn, the handlers, the drawing) with Google Benchmark,
// and prints one table. Progress goes to stderr; the table alone to stdout.
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/micro.h"
#include "bench/watch.h"
#include "frames/frames.h"
#include "harness.h"

#include <X11/keysym.h>

namespace osmindel::bench {
namespace {

using namespace std::chrono_literals;
using window_testing::Process;
using window_testing::XClient;
using window_testing::XvfbServer;

constexpr char kCaption[] = "Osmindel  SpaceBar+-/*mouse,. ESC";
constexpr double kStepMicros = 0.25;  // one counting step of the pause

// How much of everything: enough for a median, the whole run well under three minutes.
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
constexpr PaceUnderTest kPaces[] = {{-1, 600}, {0, 600}, {1'000, 300}, {10'000, 100}, {80'000, 25}, {1'000'000, 4}};
constexpr int kPacingRounds = 3;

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

// The process's processor time so far (user + system), in seconds.
double ProcessorSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const std::size_t end_of_name = line.rfind(')');
  if (end_of_name == std::string::npos) return NAN;
  std::istringstream fields(line.substr(end_of_name + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i)
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The peak resident set, in MiB.
double PeakResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return NAN;
}

bool WriteFile(const std::filesystem::path& path, const frames::BmpFile& bmp) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
  return static_cast<bool>(out);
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

struct PaceFigure {
  double k = 0;
  std::size_t turns = 0;
  double median_us = NAN, p10_us = NAN, p90_us = NAN;
  double oversleep_us = NAN, rest_us = NAN;  // the wait's lateness, the turn less the wait
};

std::vector<PaceFigure> MeasurePaces(const std::string& display, int rounds,
                                     const std::vector<PaceUnderTest>& under_test) {
  std::vector<std::string> argv{OSMINDEL_BENCH_PACING_EXE, std::to_string(rounds)};
  for (const PaceUnderTest& pace : under_test) {
    argv.push_back(Fixed(pace.k, 0));
    argv.push_back(std::to_string(pace.turns_per_round));
  }
  std::istringstream out(Capture(display, argv, 60));
  std::vector<PaceFigure> figures;
  for (std::string word; out >> word;) {
    if (word != "pace") continue;
    PaceFigure figure;
    long long median, p10, p90, oversleep, rest;
    out >> figure.k >> figure.turns >> median >> p10 >> p90 >> oversleep >> rest;
    figure.oversleep_us = static_cast<double>(oversleep) / 1000.0;
    figure.rest_us = static_cast<double>(rest) / 1000.0;
    figure.median_us = static_cast<double>(median) / 1000.0;
    figure.p10_us = static_cast<double>(p10) / 1000.0;
    figure.p90_us = static_cast<double>(p90) / 1000.0;
    figures.push_back(figure);
  }
  return figures;
}

// The floor's blit + update + drain, median microseconds.
double MeasureFloorTurn(const std::string& display, const std::filesystem::path& one,
                        const std::filesystem::path& other, int turns = kTurnCostTurns, long long pause_ns = 0) {
  std::istringstream out(Capture(
      display, {OSMINDEL_BENCH_FLOOR_EXE, "turns", one, other, std::to_string(turns), std::to_string(pause_ns)}, 30));
  std::string word;
  long long median = 0;
  if (!(out >> word >> median) || word != "turn_ns") return NAN;
  return static_cast<double>(median) / 1000.0;
}

// Execs argv and waits until `holder` (any frame for 0) is on show in a window it opened. Returns the time
// from just before the exec in ms (NaN if it never came), and leaves the process running.
struct StartUpPhases {
  std::vector<double> created, mapped;  // exec to the window created, and mapped, in ms
};

double FirstFrame(Watcher& watcher, const std::vector<std::string>& argv, const std::string& display, int holder,
                  std::unique_ptr<Process>* process, std::uint32_t* window = nullptr,
                  StartUpPhases* phases = nullptr) {
  watcher.Drain();
  const Clock::time_point start = Clock::now();
  *process = Cpus().Measured([&] { return std::make_unique<Process>(argv, display); });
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

void End(std::unique_ptr<Process>& process) {
  if (!process) return;
  process->Signal(SIGKILL);
  process->Wait(2000ms);
  process.reset();
}

// Drawings into `window` for `span`, each handed to `each`; returns the median interval.
template <typename Each>
double WatchDrawings(Watcher& watcher, std::uint32_t window, Clock::duration span, Each each) {
  const Clock::time_point end = Clock::now() + span;
  std::vector<double> intervals;
  std::optional<Clock::time_point> last;
  while (const auto drawing = watcher.NextDrawing(end)) {
    if (drawing->window != window) continue;
    if (last) intervals.push_back(Millis(drawing->when - *last));
    last = drawing->when;
    each();
  }
  return Median(intervals);
}

// Key press (the space bar, which switches the frame set) to the first frame of the other
// set on screen, in ms, `presses` times, each at a random point of the turn.
std::vector<double> MeasureLatency(Watcher& watcher, XClient& client, std::uint32_t window, int presses,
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
    client.TypeKeysym(XK_space);
    while (const auto drawing = watcher.NextDrawing(pressed + limit)) {
      const int holder = watcher.HolderOnShow(drawing->window);
      if (holder != 0 && (holder - 1) / 18 != (before - 1) / 18) {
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

int Main() {
  std::vector<Row> rows;

  Progress("micro-benchmarks of the pure parts");
  std::map<std::string, double> micro;
  for (const MicroResult& result : RunMicroBenchmarks()) micro[result.name] = result.nanos;

  std::optional<XvfbServer> started;
  Cpus().Measured([&] { return &started.emplace(); });
  XvfbServer& server = *started;
  if (!server.ok()) {
    std::fprintf(stderr, "bench: Xvfb did not start\n");
    return 1;
  }
  const std::string& display = server.display();
  char scratch_template[] = "/tmp/osmindel-bench-XXXXXX";
  if (mkdtemp(scratch_template) == nullptr) return 1;
  const std::filesystem::path scratch = scratch_template;
  const std::filesystem::path frame_one = scratch / "frame1.bmp", frame_two = scratch / "frame2.bmp";
  if (!WriteFile(frame_one, frames::DrawFrame(1)) || !WriteFile(frame_two, frames::DrawFrame(2))) return 1;

  Progress("turn cost: the floor and the program at k = -1, taking turns");
  std::vector<double> floor_turns, program_turns;
  for (int run = 0; run < kTurnCostRuns; ++run) {
    if (const double floor_us = MeasureFloorTurn(display, frame_one, frame_two); !std::isnan(floor_us))
      floor_turns.push_back(floor_us);
    const std::vector<PaceFigure> bare_run = MeasurePaces(display, 1, {{-1, kTurnCostTurns}});
    if (!bare_run.empty()) program_turns.push_back(bare_run[0].median_us);
  }
  Progress("turn periods at fixed paces, and the floor with the same pauses");
  const std::vector<PaceFigure> paces = MeasurePaces(display, kPacingRounds, {std::begin(kPaces), std::end(kPaces)});
  std::map<double, double> floor_periods;  // k to the floor's median period with k's pause, µs
  for (const PaceUnderTest& pace : kPaces) {
    const long long pause_ns = pace.k < 0 ? 0 : static_cast<long long>((std::floor(pace.k) + 1) * kStepMicros * 1000);
    floor_periods[pace.k] =
        MeasureFloorTurn(display, frame_one, frame_two, pace.turns_per_round * kPacingRounds, pause_ns);
  }

  Watcher watcher(display);
  if (!watcher.ok()) {
    std::fprintf(stderr, "bench: cannot watch the display (no DAMAGE extension?)\n");
    return 1;
  }

  Progress("start-up, " + std::to_string(kStartUpRuns) + " runs each of the program and the floor");
  std::vector<double> startup, floor_startup, floor_peak;
  StartUpPhases phases, floor_phases;
  for (int run = 0; run < kStartUpRuns; ++run) {
    std::unique_ptr<Process> process;
    const double program_ms = FirstFrame(watcher, {OSMINDEL_EXE}, display, 0, &process, nullptr, &phases);
    if (!std::isnan(program_ms)) startup.push_back(program_ms);
    End(process);
    const double floor_ms = FirstFrame(watcher, {OSMINDEL_BENCH_FLOOR_EXE, "show", frame_one}, display, 1, &process,
                                       nullptr, &floor_phases);
    if (!std::isnan(floor_ms)) {
      floor_startup.push_back(floor_ms);
      floor_peak.push_back(PeakResidentMiB(process->pid()));
    }
    End(process);
  }

  Progress("processor, memory and input latency on the running program");
  std::unique_ptr<Process> program, idle_floor;
  std::uint32_t window = 0;
  FirstFrame(watcher, {OSMINDEL_BENCH_FLOOR_EXE, "show", frame_one}, display, 1, &idle_floor);
  FirstFrame(watcher, {OSMINDEL_EXE}, display, 0, &program, &window);
  XClient client(display);
  const bool running = program && window != 0 && client.ok() && client.WaitForWindow(kCaption, 5000ms);
  double cpu_startup_pace = NAN, cpu_mouse_mode = NAN, cpu_floor = NAN, period_startup_pace = NAN,
         period_mouse_mode = NAN, peak = NAN;
  std::vector<double> latency_startup_pace, latency_mouse_mode;
  std::mt19937 random(20240611);
  if (running) {
    std::this_thread::sleep_for(500ms);  // the start-up's yields are long over
    const double program_before = ProcessorSeconds(program->pid());
    const double floor_before = ProcessorSeconds(idle_floor->pid());
    period_startup_pace = WatchDrawings(watcher, window, kProcessorSpan, [] {});
    cpu_startup_pace = 100 * (ProcessorSeconds(program->pid()) - program_before) /
                       std::chrono::duration<double>(kProcessorSpan).count();
    cpu_floor = 100 * (ProcessorSeconds(idle_floor->pid()) - floor_before) /
                std::chrono::duration<double>(kProcessorSpan).count();
    latency_startup_pace =
        MeasureLatency(watcher, client, window, kPressesAtStartUpPace, period_startup_pace, random);

    // Mouse mode: a click, then each move sets k = 80,000 and steps one frame.
    client.MovePointerToClient(100, 100);
    client.Button(1, true);
    client.Button(1, false);
    client.MovePointerToClient(101, 100);
    std::this_thread::sleep_for(200ms);
    watcher.Drain();
    int x = 100;
    const double moving_before = ProcessorSeconds(program->pid());
    period_mouse_mode = WatchDrawings(watcher, window, kProcessorSpan, [&] {
      client.MovePointerToClient(x, 100);  // sideways at the same height: one frame forwards
      x = x == 100 ? 101 : 100;
    });
    cpu_mouse_mode = 100 * (ProcessorSeconds(program->pid()) - moving_before) /
                     std::chrono::duration<double>(kProcessorSpan).count();
    std::this_thread::sleep_for(100ms);
    latency_mouse_mode = MeasureLatency(watcher, client, window, kPressesInMouseMode, period_mouse_mode, random);
    peak = PeakResidentMiB(program->pid());
  }
  End(program);
  End(idle_floor);
  std::filesystem::remove_all(scratch);

  // ---- rows ----
  const auto pace_of = [&](double k) -> const PaceFigure* {
    for (const PaceFigure& figure : paces)
      if (figure.k == k) return &figure;
    return nullptr;
  };
  const PaceFigure* bare = pace_of(-1);
  for (const PaceUnderTest& pace : kPaces) {
    if (pace.k < 0) continue;
    const PaceFigure* figure = pace_of(pace.k);
    const double expected_us = (std::floor(pace.k) + 1) * kStepMicros;
    const bool measured = figure != nullptr && bare != nullptr;
    const double pause_us = measured ? figure->median_us - bare->median_us : NAN;
    const double error_us = pause_us - expected_us;
    const bool long_pause = expected_us >= 1000;
    const bool met = long_pause ? std::fabs(error_us) <= 0.01 * expected_us : std::fabs(error_us) <= 30;
    std::string shown = expected_us >= 1000 ? Fixed(pause_us / 1000, 3) + " ms" : Fixed(pause_us, 1) + " µs";
    shown += ", error " + (long_pause ? Fixed(100 * error_us / expected_us, 2) + " %" : Fixed(error_us, 1) + " µs");
    shown += " (" + std::to_string(measured ? figure->turns : 0) + " turns; wake-up " +
             (measured ? Fixed(figure->oversleep_us, 1) : std::string("n/a")) + " µs late, rest of turn " +
             (measured ? Fixed(figure->rest_us - bare->rest_us, 1) : std::string("n/a")) + " µs more)";
    rows.push_back({"pause at k = " + Fixed(pace.k, 0) + " (" +
                        (expected_us >= 1000 ? Fixed(expected_us / 1000, 1) + " ms" : Fixed(expected_us, 2) + " µs") +
                        ")",
                    shown,
                    "same pause: error " +
                        (long_pause ? Fixed(100 * (floor_periods[pace.k] - floor_periods[-1] - expected_us) / expected_us, 2) + " %"
                                    : Fixed(floor_periods[pace.k] - floor_periods[-1] - expected_us, 1) + " µs") +
                        " (k = -1 period " + (bare ? Fixed(bare->median_us, 1) : std::string("n/a")) + " µs, floor's " +
                        Fixed(floor_periods[-1], 1) + ")",
                    long_pause ? "median error ≤ 1 %" : "median error ≤ 30 µs", Verdict(measured, met)});
  }
  {
    const double program_us = Median(program_turns), floor_us = Median(floor_turns);
    const bool measured = !program_turns.empty() && !floor_turns.empty();
    const auto runs = [](const std::vector<double>& medians) {
      std::string text;
      for (const double median : medians) {
        if (!text.empty()) text += ' ';
        text += Fixed(median, 0);
      }
      return text;
    };
    rows.push_back({"turn cost (k = -1, new frame each turn)",
                    Fixed(program_us, 1) + " µs, " + Fixed(program_us / floor_us, 2) + " × floor (runs: " +
                        runs(program_turns) + ")",
                    Fixed(floor_us, 1) + " µs blit+update+drain (runs: " + runs(floor_turns) + ")",
                    "≤ 1.1 × floor", Verdict(measured, program_us <= 1.1 * floor_us)});
  }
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
  rows.push_back({"processor at the start-up pace, 10 s", Fixed(cpu_startup_pace, 2) + " % of one core",
                  Fixed(cpu_floor, 2) + " % (floor idle)", "≤ 1 %",
                  Verdict(!std::isnan(cpu_startup_pace), cpu_startup_pace <= 1)});
  rows.push_back({"processor at k = 80,000 (mouse mode, a move a frame), 10 s",
                  Fixed(cpu_mouse_mode, 2) + " % of one core", Fixed(cpu_floor, 2) + " % (floor idle)", "≤ 3 %",
                  Verdict(!std::isnan(cpu_mouse_mode), cpu_mouse_mode <= 3)});
  rows.push_back({"memory (peak resident set, VmHWM)", Fixed(peak, 1) + " MiB",
                  Fixed(Median(floor_peak), 1) + " MiB", "≤ 16 MB", Verdict(!std::isnan(peak), peak * 1.048576 <= 16)});
  const auto latency_row = [&](const std::string& figure, const std::vector<double>& latencies, double period) {
    const double worst = Max(latencies);
    rows.push_back({figure,
                    Fixed(Median(latencies), 1) + " ms median, " + Fixed(worst, 1) + " ms max (" +
                        std::to_string(latencies.size()) + " presses)",
                    "turn period " + Fixed(period, 2) + " ms", "≤ turn period + 2 ms",
                    Verdict(!latencies.empty(), worst <= period + 2)});
  };
  latency_row("input latency at the start-up pace (key to frame)", latency_startup_pace, period_startup_pace);
  latency_row("input latency at k = 80,000 (mouse mode)", latency_mouse_mode, period_mouse_mode);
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
  micro_row("saved at start-up, per frame: decode + convert to 32 bits", "PrepareFrame");
  micro_row("saved at start-up: first touch of 36 converted frames (9.6 MiB)", "FirstTouchOfConvertedFrames");
  micro_row("blit 249 × 280 from 32-bit frames (280 KB each), 36 in turn", "Blit/from_32_bits");
  micro_row("blit 249 × 280 from 8-bit frames (70 KB each), 36 in turn", "Blit/from_8_bits");
  micro_row("blit 249 × 280 from 1-bit frames (9 KB each), 36 in turn", "Blit/from_1_bit");
  micro_row("expand 249 × 280 from 1-bit rows, 8 pixels a look-up, 36 in turn", "ExpandOneBit");

  std::printf("osmindel bench, %s; Xvfb %s and the process under test on CPU %d\n\n", MachineLine().c_str(),
              display.c_str(), Cpus().measured_cpu());
  PrintTable(rows);
  return 0;
}

}  // namespace
}  // namespace osmindel::bench

int main() { return osmindel::bench::Main(); }
