/*
 * Works out block, surface and buffer sizes from the scales, taking the fractional scale where
 * there is one and the whole-number output scale otherwise.
 */
#include "platform/wayland/surface_geometry.h"

#include <cmath>

#include "app/window_rules.h"

namespace osmindel::wayland {

SurfaceGeometry GeometryFor(int requested, int output_scale, int fractional_120) {
  SurfaceGeometry g;
  if (requested < 1) requested = 1;
  if (output_scale < 1) output_scale = 1;
  if (fractional_120 > 0) {
    const double scale = fractional_120 / kFractionalDenominator;
    g.block = requested * ScaleForDpi(scale * 96);
    // Rounded up so that the buffer never cuts the drawing: 301 device pixels at scale 1.5 need
    // 200.67 units, so 201, which give a buffer of 302.
    g.logical_width = static_cast<int>(std::ceil(kClientWidth * g.block / scale));
    g.logical_height = static_cast<int>(std::ceil(kClientHeight * g.block / scale));
    // The compositor's device size for the surface, as the protocol rounds it.
    g.buffer_width = static_cast<int>(std::lround(g.logical_width * scale));
    g.buffer_height = static_cast<int>(std::lround(g.logical_height * scale));
    g.viewport = true;
    g.device_per_logical = scale;
  } else {
    // With 2 requested on outputs of scale 2, a block is 4 device pixels and the surface twice the
    // client size.
    g.block = requested * output_scale;
    g.logical_width = kClientWidth * requested;
    g.logical_height = kClientHeight * requested;
    g.buffer_width = kClientWidth * g.block;
    g.buffer_height = kClientHeight * g.block;
    g.buffer_scale = output_scale;
    g.device_per_logical = output_scale;
  }
  return g;
}

}  // namespace osmindel::wayland
