// osmindel-icon FILE: writes the program's icon as a PNG file (used when installing).
#include <cstdio>

#include "app/icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: osmindel-icon FILE.png\n");
    return 2;
  }
  const std::vector<std::uint8_t> png = osmindel::EncodePng(osmindel::MakeIcon(osmindel::frames::DrawFrame(1)));
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(png.data(), 1, png.size(), out) != png.size() || std::fclose(out) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
