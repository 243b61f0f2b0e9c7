// The window's sizes on Wayland for a scale: the drawing's whole device pixels per picture
// pixel, the surface's size in the compositor's units, and the buffer's in device pixels.
// Plain code, so that scales no test compositor offers can be tested; the Wayland toolkit
// calls it whenever the outputs' or the fractional scale changes.
#pragma once

namespace osmindel::wayland {

struct SurfaceGeometry {
  int block = 1;                         // device pixels per picture pixel, each way
  int logical_width = 0, logical_height = 0;  // the surface, in the compositor's units
  int buffer_width = 0, buffer_height = 0;    // device pixels
  int buffer_scale = 1;                  // wl_surface.set_buffer_scale
  bool viewport = false;                 // the buffer shown at the logical size by wp_viewport
  double device_per_logical = 1;         // for the pointer's coordinates
  friend bool operator==(const SurfaceGeometry&, const SurfaceGeometry&) = default;
};

// `requested`: --scale (1 without it); `output_scale`: the whole-number scale of the
// outputs the window is on; `fractional_120`: the compositor's fractional scale in 120ths
// (0: none, or no viewporter to show it with). A fractional scale draws each picture pixel
// as the nearest whole number of device pixels (as a density does), in a buffer exactly
// as large as the surface is on screen, so that the compositor scales nothing.
SurfaceGeometry GeometryFor(int requested, int output_scale, int fractional_120);

// The fractional-scale protocol sends its scale in 120ths.
constexpr double kFractionalDenominator = 120.0;

}  // namespace osmindel::wayland
