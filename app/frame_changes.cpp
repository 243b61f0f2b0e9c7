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

Span ChangedColumns(const std::uint8_t* before, const std::uint8_t* after) {
  Span span;
  constexpr int kBytes = (kInnerWidth + 7) / 8;
  for (int byte = 0; byte < kBytes; ++byte) {
    std::uint8_t changed = static_cast<std::uint8_t>(before[byte] ^ after[byte]);
    if (byte == kBytes - 1) changed &= static_cast<std::uint8_t>(0xFF << (8 * kBytes - kInnerWidth));
    if (changed == 0) continue;
    // The leftmost pixel of a byte is its top bit.
    const int first = byte * 8 + std::countl_zero(changed);
    const int last = byte * 8 + 7 - std::countr_zero(changed);
    span.first = std::min(span.first, first);
    span.last = std::max(span.last, last);
  }
  return span;
}

const std::uint8_t* Row(const frames::BmpFile& bitmap, int y) {
  return bitmap.data() + frames::kBmpHeaderSize + (frames::kFrameHeight - 1 - y) * frames::kBmpRowBytes;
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
      const Span row = ChangedColumns(Row(*before, y), Row(after, y));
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

}  // namespace osmindel
