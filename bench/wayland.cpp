#include "bench/wayland.h"

#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <tuple>

#include "app/window_rules.h"
#include "bench/process_figures.h"
#include "bench/processor_time.h"
#include "support/sway/sway_harness.h"

namespace osmindel::bench {
namespace {

using namespace std::chrono_literals;
using wayland_testing::InputDriver;
using wayland_testing::SwayServer;
using wayland_testing::SwayWindow;

// The clock of WAYLAND_DEBUG's stamps: real time in microseconds, as 32 bits.
std::uint32_t DebugClockMicros() {
  // The cast drops the high bits, so the value wraps about every 71.6 minutes. Only differences
  // taken in 32 bits mean anything.
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::uint32_t>(now.tv_sec * 1'000'000L + now.tv_nsec / 1000);
}

// NAN marks a moment not seen yet.
struct StartUp {
  double connected_ms = NAN, white_ms = NAN, frame_ms = NAN;
};

// In sway's protocol log from byte `from` on, as milliseconds after `start`: the program's
// first request (the registry), its first buffer attached (the white of the window as
// mapped) and its second (the first frame). Null until the second is there.
std::optional<StartUp> StartUpIn(const std::string& log, std::uintmax_t from, std::uint32_t start) {
  std::ifstream in(log);
  in.seekg(static_cast<std::streamoff>(from));
  StartUp times;
  int attaches = 0;
  for (std::string line; std::getline(in, line);) {
    const bool registry = line.find("wl_display@1.get_registry(") != std::string::npos;
    const bool attach = line.find(".attach(wl_buffer@") != std::string::npos;
    // Messages marked with an arrow are those sway sends; only the program's own requests count.
    if ((!registry && !attach) || line.find(" -> ") != std::string::npos) continue;
    unsigned millis = 0, micros = 0;
    if (std::sscanf(line.c_str(), "[%u.%u]", &millis, &micros) != 2) continue;
    // The unsigned subtraction comes out right across a wrap of the clock: with start 4294967000
    // and a stamp of [0.704], the difference is 1000 µs, so 1.0 ms.
    const double ms = static_cast<std::uint32_t>(millis * 1000u + micros - start) / 1000.0;
    if (registry && std::isnan(times.connected_ms)) times.connected_ms = ms;
    if (attach && ++attaches == 1) times.white_ms = ms;
    if (attach && attaches == 2) {
      times.frame_ms = ms;
      return times;
    }
  }
  // The caller takes this as "not yet" and reads the log again from the same byte.
  return std::nullopt;
}

// The program started in sway's session as the test user; killed when it goes.
class Program : public Process {
 public:
  explicit Program(const SwayServer& sway)
      : Process([environment = sway.Environment()] {
          // Executed at once as the test user, as the X11 program is executed (no setpriv).
          if (!SwayServer::BecomeTestUser()) return;
          const int null = open("/dev/null", O_WRONLY);
          dup2(null, STDOUT_FILENO);
          dup2(null, STDERR_FILENO);
          unsetenv("DISPLAY");
          // putenv keeps the pointer and copies nothing, so the strings must live until execl; the
          // lambda's own copy of the environment holds them. DISPLAY is unset first, so an
          // inherited one never reaches the program.
          for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
          execl(OSMINDEL_EXE, OSMINDEL_EXE, static_cast<char*>(nullptr));
        }) {}
};

bool OnPath(const char* name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
  // The last folder has no colon after it: find gives npos, which min turns into the length. For
  // "/usr/bin:/bin" the ends are 8 and 13, then `at` is 14 and the loop stops.
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t end = std::min(dirs.find(':', at), dirs.size());
    if (access((dirs.substr(at, end - at) + "/" + name).c_str(), X_OK) == 0) return true;
    at = end + 1;
  }
  return false;
}

// The commits of the surface that made the most of them, and the frame callbacks asked
// for on it, in sway's protocol log from byte `from` on.
void CountCommits(const std::string& log, std::uintmax_t from, long* commits, long* frame_callbacks) {
  std::ifstream in(log);
  in.seekg(static_cast<std::streamoff>(from));
  std::map<std::string, std::pair<long, long>> by_surface;  // commits, frame callbacks
  for (std::string line; std::getline(in, line);) {
    if (line.find(" -> ") != std::string::npos) continue;  // an event, not a request
    const std::size_t surface = line.find("wl_surface@");
    if (surface == std::string::npos) continue;
    const std::size_t dot = line.find('.', surface);
    if (dot == std::string::npos) continue;
    const std::string id = line.substr(surface, dot - surface);
    if (line.compare(dot, 8, ".commit(") == 0) ++by_surface[id].first;
    if (line.compare(dot, 7, ".frame(") == 0) ++by_surface[id].second;
  }
  *commits = *frame_callbacks = 0;
  for (const auto& [id, counts] : by_surface)
    if (counts.first > *commits) std::tie(*commits, *frame_callbacks) = counts;
}

// A headless sway with a protocol log and the input driver, started where
// `on_measured_cpu` starts processes, handed to `measure(sway, driver, log)`. Returns why
// nothing was measured, or "" when it was.
std::string WithSway(const std::function<void(const std::function<void()>&)>& on_measured_cpu,
                     const std::function<void(SwayServer&, InputDriver&, const std::string&)>& measure) {
  if (!OnPath("sway")) return "sway is not installed";
  char pattern[] = "/tmp/osmindel-bench-wayland-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return "no temporary folder for sway's log";
  const std::string dir = pattern, log = dir + "/protocol.log";
  std::string not_measured;
  {
    std::unique_ptr<SwayServer> started;
    on_measured_cpu([&] { started = std::make_unique<SwayServer>(std::vector<std::string>{}, log); });
    InputDriver driver(*started);
    if (started->ok() && driver.ok())
      measure(*started, driver, log);
    else
      not_measured = "headless sway or its virtual keyboard and pointer did not start";
  }
  std::error_code error;
  std::filesystem::remove_all(dir, error);
  return not_measured;
}

}  // namespace

WaylandFigures MeasureWayland(int runs, const std::function<void(const std::function<void()>&)>& on_measured_cpu,
                              const std::function<void()>& after_each_start) {
  WaylandFigures figures;
  const std::string no_sway =
      WithSway(on_measured_cpu, [&](SwayServer& sway, InputDriver& driver, const std::string& log) {
        for (int run = 0; run < runs; ++run) {
          std::error_code error;
          const std::uintmax_t from = std::filesystem::file_size(log, error);
          const std::uint32_t start = DebugClockMicros();
          std::unique_ptr<Program> started_program;
          on_measured_cpu([&] { started_program = std::make_unique<Program>(sway); });
          const Program& program = *started_program;
          // Parsed once the start-up is over, so that nothing else runs while it goes.
          std::optional<StartUp> times;
          for (int tries = 0; tries < 30 && !times; ++tries) {
            std::this_thread::sleep_for(100ms);
            times = StartUpIn(log, error ? 0 : from, start);
          }
          if (times) {
            figures.connected_ms.push_back(times->connected_ms);
            figures.white_ms.push_back(times->white_ms);
            figures.first_frame_ms.push_back(times->frame_ms);
          }
          figures.libraries = std::max(figures.libraries, SharedLibraries(program.pid()));
          after_each_start();
          if (run + 1 < runs) continue;
          // The last run is used: the program's keys, held and typed, each a few times.
          for (int round = 0; round < 3; ++round) {
            for (const int key : {KEY_KPPLUS, KEY_MINUS, KEY_KPASTERISK, KEY_SLASH, KEY_SPACE, KEY_DOT, KEY_COMMA,
                                  KEY_KPMINUS, KEY_KPSLASH, KEY_KPDOT}) {
              driver.Tap(key);
              driver.Sync();
              std::this_thread::sleep_for(30ms);
            }
          }
          driver.Key(KEY_KPPLUS, true);  // held: it repeats
          std::this_thread::sleep_for(800ms);
          driver.Key(KEY_KPPLUS, false);
          driver.Sync();
          std::this_thread::sleep_for(200ms);
          figures.peak_mib = PeakResidentMiB(program.pid());
        }
      });
  figures.not_measured = !no_sway.empty()                 ? no_sway
                         : figures.first_frame_ms.empty() ? "no first frame seen in sway's log"
                                                          : "";
  return figures;
}

std::vector<Row> WaylandRows(const WaylandFigures& figures, double x11_startup_ms) {
  if (!figures.not_measured.empty())
    return {{"Wayland (headless sway)", "not measured: " + figures.not_measured, "-", {}}};
  const auto median_of = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double median = median_of(figures.first_frame_ms);
  const double slowest = *std::max_element(figures.first_frame_ms.begin(), figures.first_frame_ms.end());
  const double ratio = median / x11_startup_ms;
  return {
      {"Wayland: first frame (exec to its buffer as sway receives it)",
       Fixed(median, 1) + " ms median, max " + Fixed(slowest, 1) + " (" +
           std::to_string(figures.first_frame_ms.size()) + " runs), " + Fixed(ratio, 2) + " × X11",
       "X11 program's start-up " + Fixed(x11_startup_ms, 1) + " ms median",
       {{"≤ {} × X11", ratio, 1.2}}},
      {"  Wayland: exec to the first request / to the white of the window as mapped",
       Fixed(median_of(figures.connected_ms), 1) + " / " + Fixed(median_of(figures.white_ms), 1) + " ms median"},
      {"Wayland: shared libraries loaded (distinct *.so* in /proc/<pid>/maps)",
       std::to_string(figures.libraries),
       "-",
       {{"≤ {}", figures.libraries > 0 ? figures.libraries : NAN, 8}}},
      {"Wayland: peak resident set (VmHWM) after the keys typed and one held",
       Fixed(figures.peak_mib, 2) + " MiB",
       "-",
       {{"≤ {} MiB", figures.peak_mib > 0 ? figures.peak_mib : NAN, 4}}},
  };
}

WaylandFastPace MeasureWaylandFastPace(double span_seconds,
                                       const std::function<void(const std::function<void()>&)>& on_measured_cpu) {
  WaylandFastPace figures;
  const std::string no_sway =
      WithSway(on_measured_cpu, [&](SwayServer& sway, InputDriver& driver, const std::string& log) {
        std::unique_ptr<Program> program;
        on_measured_cpu([&] { program = std::make_unique<Program>(sway); });
        const std::optional<SwayWindow> window = sway.WaitForWindow(program->pid(), 5000ms);
        if (!window) {
          figures.not_measured = "the program's window did not come up";
        } else {
          // In, then onto the top-left inner pixel: the move within the window sets the pace.
          driver.MoveTo(window->x + kBorder + 1, window->y + kBorder + 1);
          driver.Sync();
          driver.MoveTo(window->x + kBorder, window->y + kBorder);
          driver.Sync();
          std::this_thread::sleep_for(500ms);
          std::error_code error;
          const std::uintmax_t from = std::filesystem::file_size(log, error);
          const ProcessorTime before = ProcessorTimeOf(program->pid());
          const auto start = std::chrono::steady_clock::now();
          std::this_thread::sleep_for(std::chrono::duration<double>(span_seconds));
          const ProcessorTime used = ProcessorTimeOf(program->pid()) - before;
          figures.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          figures.program_percent = 100 * static_cast<double>(used.run_ns) / (figures.seconds * 1e9);
          program.reset();  // the log holds the span's requests, and only a little after
          CountCommits(log, error ? 0 : from, &figures.commits, &figures.frame_callbacks);
        }
      });
  if (!no_sway.empty()) figures.not_measured = no_sway;
  return figures;
}

std::vector<Row> WaylandFastPaceRows(const WaylandFastPace& figures) {
  const std::string figure = "Wayland (sway), pointer at the top-left, ";
  if (!figures.not_measured.empty()) return {{figure + "processor", "not measured: " + figures.not_measured}};
  const double per_callback = figures.frame_callbacks > 0
                                  ? static_cast<double>(figures.commits) / static_cast<double>(figures.frame_callbacks)
                                  : INFINITY;
  return {{figure + "processor, " + Fixed(figures.seconds, 0) + " s",
           "program " + Percent(figures.program_percent) + " of a core",
           "-",
           {{"program ≤ {} %", figures.program_percent, 5}}},
          {figure + "commits per frame callback",
           std::to_string(figures.commits) + " commits, " + std::to_string(figures.frame_callbacks) +
               " frame callbacks asked for: " + Fixed(per_callback, 2),
           "-",
           {{"≤ {}", per_callback, 1}}}};
}

}  // namespace osmindel::bench
