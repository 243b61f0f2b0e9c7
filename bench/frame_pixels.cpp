#include "bench/frame_pixels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace osmindel::bench {

FrameExpander::FrameExpander(std::uint32_t white, std::uint32_t black) {
  // The top bit is the leftmost pixel: byte 0xA0 gives white, black, white, then five black.
  for (int byte = 0; byte < 256; ++byte)
    for (int bit = 0; bit < 8; ++bit) runs_[byte][bit] = (byte & (0x80 >> bit)) != 0 ? white : black;
}

void FrameExpander::Expand(const frames::BmpFile& bmp, std::uint32_t* out, int stride) const {
  constexpr int kWholeBytes = kInnerWidth / 8;  // 31, then one pixel of the 32nd byte
  for (int y = 0; y < frames::kFrameHeight; ++y, out += stride) {
    const std::uint8_t* row = frames::BitmapRow(bmp, y);
    for (int byte = 0; byte < kWholeBytes; ++byte) std::memcpy(out + 8 * byte, runs_[row[byte]], sizeof runs_[0]);
    // A whole run here would write seven pixels past kInnerWidth, into the next row when the
    // stride is no wider.
    for (int x = 8 * kWholeBytes; x < kInnerWidth; ++x) out[x] = runs_[row[kWholeBytes]][x % 8];
  }
}

void FrameExpander::ExpandRect(const frames::BmpFile& bmp, const PixelRect& rect, std::uint32_t* out,
                               int stride) const {
  // The left edge rounds down to a byte, the right edge is exact: x 13 and width 10 write pixels 8
  // to 22.
  const int first_byte = rect.x / 8, end_x = std::min(rect.x + rect.width, kInnerWidth);
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    const std::uint8_t* row = frames::BitmapRow(bmp, y);
    std::uint32_t* line = out + static_cast<std::ptrdiff_t>(y) * stride;
    int x = 8 * first_byte;
    for (; x + 8 <= end_x; x += 8) std::memcpy(line + x, runs_[row[x / 8]], sizeof runs_[0]);
    for (; x < end_x; ++x) line[x] = runs_[row[x / 8]][x % 8];
  }
}

std::vector<std::uint8_t> TopDownRows(const frames::BmpFile& bmp) {
  std::vector<std::uint8_t> rows(frames::kBmpRowBytes * frames::kFrameHeight);
  for (int y = 0; y < frames::kFrameHeight; ++y)
    std::memcpy(rows.data() + y * frames::kBmpRowBytes, frames::BitmapRow(bmp, y), frames::kBmpRowBytes);
  return rows;
}

}  // namespace osmindel::bench
