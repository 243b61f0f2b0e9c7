// Form1's client area as the canvas shows it: a buffer of RGBA pixels at the page's
// whole-number scale holding Picture1's edge and the frame on show. The web toolkit
// hands it each frame and copies only the rectangles it reports changed to the canvas.
#pragma once

#include <cstdint>
#include <vector>

#include "app/frame_changes.h"
#include "frames/frames.h"

namespace osmindel::web {

class FramePainter {
 public:
  // `scale`: canvas pixels per picture pixel (1..8). The edge is painted and the inner
  // area white, as before the first frame.
  explicit FramePainter(int scale);

  int scale() const { return scale_; }
  int width() const { return width_; }  // canvas pixels
  int height() const { return height_; }
  // RGBA, rows top to bottom, width() × height() pixels.
  const std::uint8_t* pixels() const { return reinterpret_cast<const std::uint8_t*>(pixels_.data()); }

  // Makes `frame` the one on show and returns the rectangles of the buffer, in canvas
  // pixels from the client area's top-left, that changed: the whole inner area the
  // first time (and after Invalidate), none for the frame already on show.
  std::vector<PixelRect> Show(const frames::BmpFile& frame);
  const frames::BmpFile* on_show() const { return on_show_; }  // none before the first Show
  // Forgets the frame on show, so that the next Show repaints the whole inner area.
  void Invalidate() { on_show_ = nullptr; }

 private:
  void Fill(int x, int y, int width, int height, std::uint32_t rgba);

  int scale_;
  int width_;
  int height_;
  std::vector<std::uint32_t> pixels_;
  const frames::BmpFile* on_show_ = nullptr;
};

}  // namespace osmindel::web
