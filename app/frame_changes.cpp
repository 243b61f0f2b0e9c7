#include "app/frame_changes.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "app/window_rules.h"

namespace osmindel {

namespace {

constexpr int kWords = 4;  // a row's 32 bytes as 64-bit words
// The columns of one row or band that changed, a bit each, the leftmost the top bit of
// word 0. Column 249 lies under the edge, and the padding after it is never seen.
struct Columns {
  std::uint64_t words[kWords] = {};
  bool Any() const { return (words[0] | words[1] | words[2] | words[3]) != 0; }
  // The first column at or after `from` whose bit is `set`; kInnerWidth when none is.
  int Next(int from, bool set) const {
    for (int word = from / 64; word < kWords; ++word) {
      const std::uint64_t bits = (set ? words[word] : ~words[word]) << (word == from / 64 ? from % 64 : 0);
      if (bits != 0) return std::min(kInnerWidth, (word == from / 64 ? from : word * 64) + std::countl_zero(bits));
    }
    return kInnerWidth;
  }
};

// A row's bytes as a 64-bit word whose top bit is the row's leftmost pixel.
std::uint64_t Word(const std::uint8_t* row, int word) {
  std::uint64_t value = 0;  // compilers make this one load and a byte swap
  for (int byte = 0; byte < 8; ++byte) value = value << 8 | row[8 * word + byte];
  return value;
}

Columns ChangedColumns(const std::uint8_t* before, const std::uint8_t* after) {
  static_assert(frames::kBmpRowBytes == 8 * kWords);
  constexpr std::uint64_t kLastWordShown = ~std::uint64_t{0} << (64 * kWords - kInnerWidth);
  Columns changed;
  for (int word = 0; word < kWords; ++word) changed.words[word] = Word(before, word) ^ Word(after, word);
  changed.words[kWords - 1] &= kLastWordShown;
  return changed;
}

}  // namespace

PixelRect WholeFrame() { return {0, 0, kInnerWidth, kVisibleInnerRows}; }

std::vector<PixelRect> ChangedRects(const frames::BmpFile* before, const frames::BmpFile& after, int band_rows,
                                    int split_gap) {
  if (before == nullptr) return {WholeFrame()};
  band_rows = std::max(band_rows, 1);
  std::vector<PixelRect> rects;
  for (int top = 0; top < kVisibleInnerRows; top += band_rows) {
    const int bottom = std::min(top + band_rows, kVisibleInnerRows);
    Columns band;
    int first_row = bottom, last_row = top - 1;
    for (int y = top; y < bottom; ++y) {
      const Columns row = ChangedColumns(frames::BitmapRow(*before, y), frames::BitmapRow(after, y));
      if (!row.Any()) continue;
      for (int word = 0; word < kWords; ++word) band.words[word] |= row.words[word];
      first_row = std::min(first_row, y);
      last_row = y;
    }
    if (!band.Any()) continue;
    const int rows = last_row - first_row + 1;
    // Runs of changed columns, split where `split_gap` unchanged ones or more lie between.
    for (int first = band.Next(0, true); first < kInnerWidth;) {
      int end = band.Next(first, false);  // one past the run's last changed column
      for (;;) {
        const int next = band.Next(end, true);
        if (next >= kInnerWidth || (split_gap > 0 && next - end >= split_gap)) {
          rects.push_back({first, first_row, end - first, rows});
          first = next;
          break;
        }
        end = band.Next(next, false);
      }
    }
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
