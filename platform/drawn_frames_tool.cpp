// Build tool: writes the C++ source of kDrawnFrames (drawn_frames.h), the 36 bitmaps as
// frames::DrawAllFrames draws them, to the file named by its one argument.
#include <cstdio>
#include <vector>

#include "frames/frames.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: osmindel-drawn-frames FILE.cpp\n");
    return 2;
  }
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::fprintf(out,
               "// Written by osmindel-drawn-frames at build time.\n#include \"platform/drawn_frames.h\"\n"
               "namespace osmindel {\nconst frames::BmpFile kDrawnFrames[frames::kFrameCount] = {\n");
  for (const osmindel::frames::BmpFile& bmp : osmindel::frames::DrawAllFrames()) {
    std::fprintf(out, "{{");
    for (std::size_t i = 0; i < bmp.size(); ++i)
      std::fprintf(out, "%s%s%u", i == 0 ? "" : ",", i % 40 == 0 ? "\n" : "", bmp[i]);
    std::fprintf(out, "}},\n");
  }
  std::fprintf(out, "};\n}  // namespace osmindel\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
