#include "bench/frame_pixels.h"

#include <cstring>

namespace osmindel::bench {

FrameExpander::FrameExpander(std::uint32_t white, std::uint32_t black) {
  for (int byte = 0; byte < 256; ++byte)
    for (int bit = 0; bit < 8; ++bit) runs_[byte][bit] = (byte & (0x80 >> bit)) != 0 ? white : black;
}

void FrameExpander::Expand(const frames::BmpFile& bmp, std::uint32_t* out, int stride) const {
  constexpr int kWholeBytes = kInnerWidth / 8;  // 31, then one pixel of the 32nd byte
  for (int y = 0; y < frames::kFrameHeight; ++y, out += stride) {
    const std::uint8_t* row = frames::BitmapRow(bmp, y);
    for (int byte = 0; byte < kWholeBytes; ++byte) std::memcpy(out + 8 * byte, runs_[row[byte]], sizeof runs_[0]);
    for (int x = 8 * kWholeBytes; x < kInnerWidth; ++x) out[x] = runs_[row[kWholeBytes]][x % 8];
  }
}

std::vector<std::uint8_t> TopDownRows(const frames::BmpFile& bmp) {
  std::vector<std::uint8_t> rows(frames::kBmpRowBytes * frames::kFrameHeight);
  for (int y = 0; y < frames::kFrameHeight; ++y) std::memcpy(rows.data() + y * frames::kBmpRowBytes, frames::BitmapRow(bmp, y), frames::kBmpRowBytes);
  return rows;
}

}  // namespace osmindel::bench
