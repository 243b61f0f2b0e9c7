// A frame's 1-bit rows as the ways to show it take them: expanded into 32-bit pixels, or
// turned top-down. No window system's headers.
#pragma once

#include <cstdint>
#include <vector>

#include "app/frame_changes.h"
#include "app/window_rules.h"
#include "frames/frames.h"

namespace osmindel::bench {

// Expands a frame's 1-bit rows (bottom-up BMP) into the first kInnerWidth 32-bit
// pixels of each of 280 rows, `stride` pixels apart, eight pixels a table look-up.
class FrameExpander {
 public:
  FrameExpander(std::uint32_t white, std::uint32_t black);
  void Expand(const frames::BmpFile& bmp, std::uint32_t* out, int stride) const;
  // Only the pixels of `rect` (whole bytes of each row, which is harmless where the rows
  // outside the rectangle hold the same frame's pixels).
  void ExpandRect(const frames::BmpFile& bmp, const PixelRect& rect, std::uint32_t* out, int stride) const;

 private:
  std::uint32_t runs_[256][8];
};

// The frame's rows top-down, 32 bytes each, as an XYBitmap image takes them.
std::vector<std::uint8_t> TopDownRows(const frames::BmpFile& bmp);

}  // namespace osmindel::bench
