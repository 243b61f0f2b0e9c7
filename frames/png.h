// The PNG writer: black-and-white images as PNG files, the rows in stored (uncompressed)
// deflate blocks, so that no compressor is needed. The export tool writes the frames with
// it, app/icon the launcher's icon and the Windows icon tool the icon's largest image.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "frames/frames.h"

namespace osmindel::frames {

enum class PngPixels : std::uint8_t {
  kGrey1,     // 1 bit a pixel, leftmost in the top bit: 0 black, 1 white
  kGrey8,     // a byte a pixel: 0 black, 255 white
  kPalette1,  // 1 bit a pixel, leftmost in the top bit, into a palette of black (0) and white (1)
};

// The bytes of each row of a `width`-pixel image of `pixels`.
std::size_t PngRowBytes(int width, PngPixels pixels);

// A PNG file of `height` rows of `rows`, top row first, each PngRowBytes(width, pixels) long
// (bits past the last pixel of a row are ignored).
std::vector<std::uint8_t> EncodePng(int width, int height, PngPixels pixels, std::span<const std::uint8_t> rows);

// A frame as a 250 x 280 1-bit greyscale PNG file, the same pixels as the bitmap.
std::vector<std::uint8_t> EncodeFramePng(const BmpFile& frame);

}  // namespace osmindel::frames
