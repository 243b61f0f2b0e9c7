#include "app/frame_changes.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "app/window_rules.h"

namespace osmindel {

namespace {

// The changed columns of one row, as [first, last]; first > last when none changed.
struct Span {
  int first = kInnerWidth, last = -1;
};

// A row's 32 bytes as four 64-bit words whose top bit is the row's leftmost pixel.
std::uint64_t Word(const std::uint8_t* row, int word) {
  std::uint64_t value = 0;  // compilers make this one load and a byte swap
  for (int byte = 0; byte < 8; ++byte) value = value << 8 | row[8 * word + byte];
  return value;
}

Span ChangedColumns(const std::uint8_t* before, const std::uint8_t* after) {
  static_assert(frames::kBmpRowBytes == 32);
  constexpr int kWords = 4;
  // Column 249 lies under the edge, and the padding after it is never seen.
  constexpr std::uint64_t kLastWordShown = ~std::uint64_t{0} << (64 * kWords - kInnerWidth);
  Span span;
  for (int word = 0; word < kWords; ++word) {
    std::uint64_t changed = Word(before, word) ^ Word(after, word);
    if (word == kWords - 1) changed &= kLastWordShown;
    if (changed == 0) continue;
    if (span.last < 0) span.first = word * 64 + std::countl_zero(changed);
    span.last = word * 64 + 63 - std::countr_zero(changed);
  }
  return span;
}

}  // namespace

PixelRect WholeFrame() { return {0, 0, kInnerWidth, kVisibleInnerRows}; }

std::vector<PixelRect> ChangedRects(const frames::BmpFile* before, const frames::BmpFile& after, int band_rows) {
  if (before == nullptr) return {WholeFrame()};
  band_rows = std::max(band_rows, 1);
  std::vector<PixelRect> rects;
  for (int top = 0; top < kVisibleInnerRows; top += band_rows) {
    const int bottom = std::min(top + band_rows, kVisibleInnerRows);
    Span band;
    int first_row = bottom, last_row = top - 1;
    for (int y = top; y < bottom; ++y) {
      const Span row = ChangedColumns(frames::BitmapRow(*before, y), frames::BitmapRow(after, y));
      if (row.first > row.last) continue;
      band.first = std::min(band.first, row.first);
      band.last = std::max(band.last, row.last);
      first_row = std::min(first_row, y);
      last_row = y;
    }
    if (band.first <= band.last)
      rects.push_back({band.first, first_row, band.last - band.first + 1, last_row - first_row + 1});
  }
  return rects;
}

std::vector<PixelRect> JoinNeighbours(const std::vector<PixelRect>& rects, int pixels_per_rect) {
  const auto area = [](const PixelRect& r) { return r.width * r.height; };
  std::vector<PixelRect> joined;
  for (const PixelRect& rect : rects) {
    if (!joined.empty()) {
      PixelRect& last = joined.back();
      const int left = std::min(last.x, rect.x), right = std::max(last.x + last.width, rect.x + rect.width);
      const int top = std::min(last.y, rect.y), bottom = std::max(last.y + last.height, rect.y + rect.height);
      const PixelRect box{left, top, right - left, bottom - top};
      if (area(box) - area(last) - area(rect) < pixels_per_rect) {
        last = box;
        continue;
      }
    }
    joined.push_back(rect);
  }
  return joined;
}

}  // namespace osmindel
