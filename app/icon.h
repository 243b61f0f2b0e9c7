// The program's icon, made from the first frame's drawing: the window carries it (task
// bars show it) and the installed launcher uses the same picture as a PNG file, written at
// build time by the icon tool.
#pragma once

#include <cstdint>
#include <vector>

#include "frames/frames.h"

namespace osmindel {

constexpr int kIconSize = 128;

// Square, black lines on white: `pixels` holds kIconSize² values, 1 for white, row by row.
struct Icon {
  std::vector<std::uint8_t> pixels;
};

// The drawing of `frame` halved (a pixel stays black if any of its four is) and centred.
Icon MakeIcon(const frames::BmpFile& frame);

// The icon as a PNG file: 8-bit greyscale, written by the frames' PNG writer.
std::vector<std::uint8_t> EncodePng(const Icon& icon);

}  // namespace osmindel
