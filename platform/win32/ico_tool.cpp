// osmindel-ico FILE: writes the program's icon as a Windows icon file, the same picture as
// the window's icon elsewhere (the first frame's drawing, halved and centred), one
// 128 × 128 image of 32 bits per pixel.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "app/icon.h"
#include "frames/frames.h"

namespace {

void Put(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: osmindel-ico FILE\n");
    return 2;
  }
  const osmindel::Icon icon = osmindel::MakeIcon(osmindel::frames::DrawFrame(1));
  constexpr std::uint32_t size = osmindel::kIconSize;
  constexpr std::uint32_t colour_bytes = size * size * 4, mask_bytes = size / 8 * size;
  constexpr std::uint32_t image_bytes = 40 + colour_bytes + mask_bytes;
  std::vector<std::uint8_t> out;
  Put(out, 0, 2);  // the icon directory: reserved, type 1 (icon), one image
  Put(out, 1, 2);
  Put(out, 1, 2);
  Put(out, size, 1);  // its entry: width and height, no palette, planes, bits
  Put(out, size, 1);
  Put(out, 0, 2);
  Put(out, 1, 2);
  Put(out, 32, 2);
  Put(out, image_bytes, 4);
  Put(out, 6 + 16, 4);
  Put(out, 40, 4);  // the image: a DIB of twice the height, the colours then the mask
  Put(out, size, 4);
  Put(out, 2 * size, 4);
  Put(out, 1, 2);
  Put(out, 32, 2);
  Put(out, 0, 4);
  Put(out, colour_bytes + mask_bytes, 4);
  Put(out, 0, 4);
  Put(out, 0, 4);
  Put(out, 0, 4);
  Put(out, 0, 4);
  for (std::uint32_t y = size; y-- > 0;)  // bottom row first, blue-green-red-alpha
    for (std::uint32_t x = 0; x < size; ++x) Put(out, icon.pixels[y * size + x] ? 0xFFFFFFFFu : 0xFF000000u, 4);
  out.insert(out.end(), mask_bytes, 0);  // every pixel opaque
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  file.close();
  if (!file) {
    std::fprintf(stderr, "osmindel-ico: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
