// osmindel-frames DIR: writes the 36 frame bitmaps to DIR as Image1.bmp ... Image36.bmp,
// byte for byte what DrawFrame returns. Each file appears under its name only when complete.
#include <cstdio>
#include <string>

#include "frames/canvas.h"
#include "frames/frames.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: osmindel-frames DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  const std::vector<osmindel::frames::BmpFile> frames = osmindel::frames::DrawAllFrames();
  for (int holder = 1; holder <= osmindel::frames::kFrameCount; ++holder) {
    const std::string path = dir + "/Image" + std::to_string(holder) + ".bmp";
    std::string error;
    if (!osmindel::frames::WriteFileAtomically(path, frames[holder - 1], error)) {
      std::fprintf(stderr, "osmindel-frames: %s\n", error.c_str());
      return 1;
    }
  }
  return 0;
}
