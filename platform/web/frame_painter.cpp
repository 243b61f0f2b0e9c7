#include "platform/web/frame_painter.h"

#include <algorithm>

#include "app/window_rules.h"

namespace osmindel::web {

namespace {
// Canvas pixels are R, G, B, A in memory order: little-endian words read A B G R.
constexpr std::uint32_t kOpaque = 0xFF000000u;
constexpr std::uint32_t Grey(std::uint8_t g) { return kOpaque | g << 16 | g << 8 | g; }
constexpr std::uint32_t kBlack = Grey(0), kWhite = Grey(0xFF);
}  // namespace

FramePainter::FramePainter(int scale)
    : scale_(std::clamp(scale, 1, kLargestScale)),
      width_(kClientWidth * scale_),
      height_(kClientHeight * scale_),
      pixels_(static_cast<std::size_t>(width_) * height_, kWhite) {
  for (const EdgeRect& r : EdgeRects()) Fill(r.x, r.y, r.width, r.height, Grey(r.grey));
  Fill(kBorder, kBorder, kInnerWidth, kVisibleInnerRows, kWhite);
}

void FramePainter::Fill(int x, int y, int width, int height, std::uint32_t rgba) {
  // Picture1 runs on below the client area; only what lies inside it is kept.
  const int x0 = std::max(0, x * scale_), x1 = std::min(width_, (x + width) * scale_);
  // A rectangle wholly below the area gets y0 >= y1, so no row is written.
  const int y0 = std::max(0, y * scale_), y1 = std::min(height_, (y + height) * scale_);
  for (int row = y0; row < y1; ++row) {
    std::fill(pixels_.begin() + row * width_ + x0, pixels_.begin() + row * width_ + x1, rgba);
  }
}

std::vector<PixelRect> FramePainter::Show(const frames::BmpFile& frame) {
  std::vector<PixelRect> changed = ChangedRects(on_show_, frame);
  // Replaced only after the comparison, which needs the previous frame. Just the pointer is kept,
  // so the frame must outlive its time on show.
  on_show_ = &frame;
  const int s = scale_;
  for (PixelRect& r : changed) {
    for (int y = r.y; y < r.y + r.height; ++y) {
      std::uint32_t* row = pixels_.data() + static_cast<std::size_t>(kBorder + y) * s * width_ + kBorder * s;
      for (int x = r.x; x < r.x + r.width; ++x) {
        std::fill_n(row + x * s, s, frames::IsWhite(frame, x, y) ? kWhite : kBlack);
      }
      // Only the first of the s buffer rows is drawn pixel by pixel; at scale 3, copies 1 and 2
      // repeat it.
      for (int copy = 1; copy < s; ++copy) {
        std::copy_n(row + r.x * s, r.width * s, row + copy * width_ + r.x * s);
      }
    }
    // Converted last, because the loops above read r in picture pixels: at scale 2, a width of 3
    // becomes 6.
    r = PixelRect{(kBorder + r.x) * s, (kBorder + r.y) * s, r.width * s, r.height * s};
  }
  return changed;
}

}  // namespace osmindel::web
