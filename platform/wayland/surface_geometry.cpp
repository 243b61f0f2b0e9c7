#include "platform/wayland/surface_geometry.h"

#include <cmath>
#include <numeric>

#include "app/window_rules.h"

namespace osmindel::wayland {
namespace {

// `units` rounded up (or down) to the next multiple of `step`.
int RoundUp(int units, int step) { return (units + step - 1) / step * step; }
int RoundDown(int units, int step) { return units / step * step; }

// `g` with the buffer's device pixels for its logical size: n/120 of it at a fractional
// scale, else buffer-scale times it.
SurfaceGeometry WithBufferSize(SurfaceGeometry g) {
  if (g.fractional_120 > 0) {
    g.buffer_width = g.logical_width * g.fractional_120 / 120;
    g.buffer_height = g.logical_height * g.fractional_120 / 120;
  } else {
    g.buffer_width = g.logical_width * g.buffer_scale;
    g.buffer_height = g.logical_height * g.buffer_scale;
  }
  return g;
}

}  // namespace

int LogicalStep(int fractional_120) {
  if (fractional_120 <= 0) return 1;
  return static_cast<int>(kFractionalDenominator) / std::gcd(fractional_120, static_cast<int>(kFractionalDenominator));
}

SurfaceGeometry GeometryFor(int requested, int output_scale, int fractional_120) {
  SurfaceGeometry g;
  if (requested < 1) requested = 1;
  if (output_scale < 1) output_scale = 1;
  if (fractional_120 > 0) {
    const double scale = fractional_120 / kFractionalDenominator;
    g.block = requested * ScaleForDpi(scale * 96);
    // The smallest surface that holds the client area's device pixels and is itself a
    // whole number of them: its units a multiple of 120 / gcd(n, 120) at n/120.
    const int step = LogicalStep(fractional_120);
    const auto fit = [&](int device) { return RoundUp((device * 120 + fractional_120 - 1) / fractional_120, step); };
    g.logical_width = fit(kClientWidth * g.block);
    g.logical_height = fit(kClientHeight * g.block);
    g.viewport = true;
    g.device_per_logical = scale;
    g.fractional_120 = fractional_120;
  } else {
    g.block = requested * output_scale;
    g.logical_width = kClientWidth * requested;
    g.logical_height = kClientHeight * requested;
    g.buffer_scale = output_scale;
    g.device_per_logical = output_scale;
  }
  return WithBufferSize(g);
}

SurfaceGeometry Enlarged(SurfaceGeometry g, int width, int height) {
  if (g.fractional_120 > 0) {
    // Down to a whole number of device pixels: a few units short of the size asked for
    // rather than a buffer the compositor would resample.
    const int step = LogicalStep(g.fractional_120);
    width = RoundDown(width, step);
    height = RoundDown(height, step);
  }
  if (width > g.logical_width) g.logical_width = width;
  if (height > g.logical_height) g.logical_height = height;
  return WithBufferSize(g);
}

}  // namespace osmindel::wayland
