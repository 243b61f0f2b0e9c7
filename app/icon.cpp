#include "app/icon.h"

#include <algorithm>

#include "frames/png.h"

namespace osmindel {

Icon MakeIcon(const frames::BmpFile& frame) {
  // The drawing lies within x 6..241, y 13..265; halved it fits 128 × 128.
  constexpr int kLeft = 6, kTop = 13, kWidth = 236, kHeight = 253;
  // Rounding up keeps an odd last row or column: 236 × 253 becomes 118 × 127, placed at offsets 5
  // and 0.
  constexpr int kHalfWidth = (kWidth + 1) / 2, kHalfHeight = (kHeight + 1) / 2;
  constexpr int kOffsetX = (kIconSize - kHalfWidth) / 2, kOffsetY = (kIconSize - kHalfHeight) / 2;
  // Starts all white and the loop only ever writes black, so one black pixel of four is enough and
  // a later white one cannot undo it.
  Icon icon{std::vector<std::uint8_t>(kIconSize * kIconSize, 1)};
  for (int y = kTop; y < kTop + kHeight; ++y) {
    for (int x = kLeft; x < kLeft + kWidth; ++x) {
      if (!frames::IsWhite(frame, x, y))
        icon.pixels[(kOffsetY + (y - kTop) / 2) * kIconSize + kOffsetX + (x - kLeft) / 2] = 0;
    }
  }
  return icon;
}

std::vector<std::uint8_t> EncodePng(const Icon& icon) {
  std::vector<std::uint8_t> rows(icon.pixels.size());
  std::transform(icon.pixels.begin(), icon.pixels.end(), rows.begin(),
                 [](std::uint8_t white) { return white ? 0xFF : 0x00; });
  return frames::EncodePng(kIconSize, kIconSize, frames::PngPixels::kGrey8, rows);
}

}  // namespace osmindel
