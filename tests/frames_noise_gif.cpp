// osmindel_frames_noise_gif DIR: 18 bitmaps of random pixels as Image1.bmp .. Image18.bmp
// and as one animated GIF, noise.gif, written by the frames' GIF writer. Noise fills the
// LZW coder's table again and again, which the frames never do, so that the export
// tests' decoders (tests/frames_decode_check.py) read clear codes and 12-bit codes too.
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "frames/frames.h"
#include "frames/gif.h"

int main(int argc, char** argv) {
  using namespace osmindel::frames;
  if (argc != 2) {
    std::fprintf(stderr, "usage: osmindel_frames_noise_gif DIR\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  std::mt19937 random(29);
  std::vector<BmpFile> frames(kFrameCount, DrawFrame(1));  // the header and palette of a frame
  for (int holder = 1; holder <= kPositionsPerSet; ++holder) {
    BmpFile& frame = frames[holder - 1];
    // Half black at first, then ever whiter, so that the strings and code widths vary.
    const unsigned black_in_256 = 256 / (holder + 1);
    for (std::size_t at = kBmpHeaderSize; at < kBmpFileSize; ++at) {
      std::uint8_t byte = 0;
      for (int bit = 0; bit < 8; ++bit) byte = static_cast<std::uint8_t>(byte << 1 | (random() % 256 >= black_in_256));
      frame[at] = byte;
    }
    const std::string name = (dir / ("Image" + std::to_string(holder) + ".bmp")).string();
    std::FILE* file = std::fopen(name.c_str(), "wb");
    if (file == nullptr || std::fwrite(frame.data(), 1, frame.size(), file) != frame.size() || std::fclose(file) != 0) {
      std::perror(name.c_str());
      return 1;
    }
  }
  const std::vector<std::uint8_t> gif = EncodeSetGif(frames, 0);
  const std::string name = (dir / "noise.gif").string();
  std::FILE* file = std::fopen(name.c_str(), "wb");
  if (file == nullptr || std::fwrite(gif.data(), 1, gif.size(), file) != gif.size() || std::fclose(file) != 0) {
    std::perror(name.c_str());
    return 1;
  }
  return 0;
}
