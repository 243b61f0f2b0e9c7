// The window's sizes on Wayland for a scale: the drawing's whole device pixels per picture
// pixel, the surface's size in the compositor's units, and the buffer's in device pixels.
// Plain code, so that scales no test compositor offers can be tested; the Wayland toolkit
// calls it whenever the outputs' or the fractional scale changes.
#pragma once

namespace osmindel::wayland {

struct SurfaceGeometry {
  int block = 1;                              // device pixels per picture pixel, each way
  int logical_width = 0, logical_height = 0;  // the surface, in the compositor's units
  int buffer_width = 0, buffer_height = 0;    // device pixels
  int buffer_scale = 1;                       // wl_surface.set_buffer_scale
  bool viewport = false;                      // the buffer shown at the logical size by wp_viewport
  double device_per_logical = 1;              // for the pointer's coordinates
  int fractional_120 = 0;                     // the fractional scale drawn for; 0: none
  friend bool operator==(const SurfaceGeometry&, const SurfaceGeometry&) = default;
};

// `requested`: --scale (1 without it); `output_scale`: the whole-number scale of the
// outputs the window is on; `fractional_120`: the compositor's fractional scale in 120ths
// (0: none, or no viewporter to show it with). A fractional scale draws each picture pixel
// as the nearest whole number of device pixels (as a density does), in a buffer exactly
// as large as the surface is on screen, so that the compositor scales nothing: the
// surface's size is chosen so that it is a whole number of device pixels, and the few
// device pixels beyond the client area are a white margin.
SurfaceGeometry GeometryFor(int requested, int output_scale, int fractional_120);

// `g` made `width` × `height` units where the compositor asks for more than its own size
// (a kiosk's whole output, say): the picture stays at the top-left, the rest is white. At
// a fractional scale the size is cut to a whole number of device pixels.
SurfaceGeometry Enlarged(SurfaceGeometry g, int width, int height);

// The step of surface sizes that are a whole number of device pixels at `fractional_120`
// (120 / gcd(n, 120): 4 at 1.25, 2 at 1.5); 1 without a fractional scale.
int LogicalStep(int fractional_120);

// The fractional-scale protocol sends its scale in 120ths.
constexpr double kFractionalDenominator = 120.0;

}  // namespace osmindel::wayland
