// osmindel-ico FILE: writes the program's icon as a Windows icon file: the first frame's
// drawing (the same picture as the window's icon elsewhere) drawn anew at each size Windows
// shows, 16, 24, 32, 48 and 256 pixels, in black and white only, so that none is a blurred
// scaling of another. The 256-pixel image is a PNG file, as Windows stores large icons: a
// 1-bit palette PNG is 8 KB where the bitmap would be 270 KB.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "frames/frames.h"
#include "frames/png.h"

namespace {

// Where the first frame's drawing lies.
constexpr int kLeft = 6, kTop = 13, kWidth = 236, kHeight = 253;
constexpr int kSizes[] = {16, 24, 32, 48, 256};

void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The drawing at `size` × `size`, row by row, true for black: each icon pixel covers a
// box of the drawing and is black when a line runs through at least half of it, so that
// lines stay one pixel wide and apart at every size. At 256 the drawing is copied 1:1.
std::vector<bool> Draw(const osmindel::frames::BmpFile& frame, int size) {
  std::vector<bool> black(static_cast<std::size_t>(size) * size, false);
  const double box = std::max(1.0, static_cast<double>(kHeight) / size);
  const int drawn_width = static_cast<int>(kWidth / box), drawn_height = static_cast<int>(kHeight / box);
  const int offset_x = (size - drawn_width) / 2, offset_y = (size - drawn_height) / 2;
  for (int y = 0; y < drawn_height; ++y) {
    for (int x = 0; x < drawn_width; ++x) {
      const int x0 = kLeft + static_cast<int>(x * box), x1 = kLeft + static_cast<int>((x + 1) * box);
      const int y0 = kTop + static_cast<int>(y * box), y1 = kTop + static_cast<int>((y + 1) * box);
      int count = 0;
      for (int sy = y0; sy < std::max(y1, y0 + 1); ++sy)
        for (int sx = x0; sx < std::max(x1, x0 + 1); ++sx) count += !osmindel::frames::IsWhite(frame, sx, sy);
      black[static_cast<std::size_t>(offset_y + y) * size + offset_x + x] = count >= std::max(1.0, box / 2);
    }
  }
  return black;
}

// One image of the file: a DIB of twice the height, 32-bit colours then the 1-bit mask.
std::vector<std::uint8_t> Image(const std::vector<bool>& black, int size) {
  const std::uint32_t mask_row = (static_cast<std::uint32_t>(size) + 31) / 32 * 4;
  std::vector<std::uint8_t> out;
  Put(out, 40, 4);
  Put(out, size, 4);
  Put(out, 2 * size, 4);
  Put(out, 1, 2);
  Put(out, 32, 2);
  Put(out, 0, 4);
  Put(out, size * size * 4 + mask_row * size, 4);
  Put(out, 0, 4);
  Put(out, 0, 4);
  Put(out, 0, 4);
  Put(out, 0, 4);
  for (int y = size; y-- > 0;)  // bottom row first, blue-green-red-alpha
    for (int x = 0; x < size; ++x)
      Put(out, black[static_cast<std::size_t>(y) * size + x] ? 0xFF000000u : 0xFFFFFFFFu, 4);
  out.insert(out.end(), mask_row * size, 0);  // every pixel opaque
  return out;
}

// The 256-pixel image: a PNG of a black-and-white palette, opaque throughout.
std::vector<std::uint8_t> PngImage(const std::vector<bool>& black, int size) {
  const std::size_t row_bytes = osmindel::frames::PngRowBytes(size, osmindel::frames::PngPixels::kPalette1);
  std::vector<std::uint8_t> rows(row_bytes * size, 0);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      if (!black[static_cast<std::size_t>(y) * size + x]) rows[y * row_bytes + x / 8] |= 0x80 >> (x % 8);
  return osmindel::frames::EncodePng(size, size, osmindel::frames::PngPixels::kPalette1, rows);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: osmindel-ico FILE\n");
    return 2;
  }
  const osmindel::frames::BmpFile frame = osmindel::frames::DrawFrame(1);
  std::vector<std::vector<std::uint8_t>> images;
  for (const int size : kSizes)
    images.push_back(size == 256 ? PngImage(Draw(frame, size), size) : Image(Draw(frame, size), size));
  std::vector<std::uint8_t> out;
  constexpr int kCount = sizeof kSizes / sizeof kSizes[0];
  Put(out, 0, 2);  // the icon directory: reserved, type 1 (icon), the count
  Put(out, 1, 2);
  Put(out, kCount, 2);
  std::uint32_t offset = 6 + 16 * kCount;
  for (int i = 0; i < kCount; ++i) {
    Put(out, kSizes[i] == 256 ? 0 : kSizes[i], 1);  // width and height, 0 for 256
    Put(out, kSizes[i] == 256 ? 0 : kSizes[i], 1);
    Put(out, 0, 2);   // no palette, reserved
    Put(out, 1, 2);   // planes
    Put(out, 32, 2);  // what the system makes of each, the PNG too
    Put(out, static_cast<std::uint32_t>(images[i].size()), 4);
    Put(out, offset, 4);
    offset += static_cast<std::uint32_t>(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "osmindel-ico: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
