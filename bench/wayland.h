// The Wayland program's figures for the benchmark: its first frame, the shared libraries
// it loads, and its peak resident set with a keyboard in the seat after keys, in a
// headless sway of its own with the input driver's virtual keyboard (support/sway). The
// driver runs it after the X11 figures and puts its rows in the table. At the fastest
// pace, the program's processor time and its commits against its frame callbacks.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "bench/table.h"

namespace osmindel::bench {

struct WaylandFigures {
  std::string not_measured;                    // why, when nothing was measured
  std::vector<double> first_frame_ms;          // exec to the first frame's buffer, each run
  std::vector<double> connected_ms, white_ms;  // exec to the first request, to the white's buffer
  int libraries = -1;
  double peak_mib = -1;  // VmHWM after the keys
};

// `on_measured_cpu` runs what it is given so that the processes started in it run where
// the X11 figures' server and program ran (sway and the program take their places).
// `after_each_start` runs after each start-up, for the X11 start-up to be measured taking
// turns with it, under the same conditions.
WaylandFigures MeasureWayland(int runs, const std::function<void(const std::function<void()>&)>& on_measured_cpu,
                              const std::function<void()>& after_each_start);

// The rows, each with its target; `x11_startup_ms` the X11 program's start-up median.
std::vector<Row> WaylandRows(const WaylandFigures& figures, double x11_startup_ms);

// The program with the pointer on the picture's top-left inner pixel (the fastest pace),
// over `span_seconds` in a headless sway of its own: its processor time, and from sway's
// protocol log the commits of its window's surface and the frame callbacks it asked for.
struct WaylandFastPace {
  std::string not_measured;
  double program_percent = NAN;  // of one core
  long commits = 0, frame_callbacks = 0;
  double seconds = NAN;
};
WaylandFastPace MeasureWaylandFastPace(double span_seconds,
                                       const std::function<void(const std::function<void()>&)>& on_measured_cpu);
std::vector<Row> WaylandFastPaceRows(const WaylandFastPace& figures);

}  // namespace osmindel::bench
