// The GIF writer: GIF's LZW coder, and a frame set as a looping animated GIF, black on
// white, each frame after the first only the rectangle where it differs from the one
// before. The export tool writes them; the frame tests decode them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "frames/frames.h"

namespace osmindel::frames {

constexpr int kGifFrameDelayMs = 250;  // the program's start-up pace, 4 frames a second

// `pixels` (each below 1 << min_code_size, min_code_size 2..8) as GIF's LZW code stream,
// before its division into sub-blocks: a clear code first and again whenever the table
// holds 4,096 entries, codes of min_code_size + 1 bits growing to 12, packed from the
// lowest bit, the end code last.
std::vector<std::uint8_t> EncodeLzw(std::span<const std::uint8_t> pixels, int min_code_size);

// The animated GIF of frame set `set` (0: Image1-18, 1: Image19-36) of `frames`, all 36
// bitmaps: 250 x 280, a palette of black and white, each frame shown for
// kGifFrameDelayMs, the set looping for ever.
std::vector<std::uint8_t> EncodeSetGif(std::span<const BmpFile> frames, int set);

}  // namespace osmindel::frames
