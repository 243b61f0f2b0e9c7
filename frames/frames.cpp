#include "frames/frames.h"

#include <cstring>

namespace osmindel::frames {
namespace {

void PutLE(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

// Placeholder drawings until the valve train is drawn: a white frame with `holder`
// black bars, so that each of the 36 bitmaps is distinct.
BmpFile DrawFrame(int holder) {
  BmpFile bmp{};
  std::uint8_t* h = bmp.data();
  h[0] = 'B';
  h[1] = 'M';
  PutLE(h + 2, kBmpFileSize, 4);
  PutLE(h + 10, kBmpHeaderSize, 4);
  PutLE(h + 14, 40, 4);
  PutLE(h + 18, kFrameWidth, 4);
  PutLE(h + 22, kFrameHeight, 4);
  PutLE(h + 26, 1, 2);
  PutLE(h + 28, 1, 2);
  PutLE(h + 34, kBmpRowBytes * kFrameHeight, 4);
  PutLE(h + 58, 0x00FFFFFF, 4);
  for (int y = 0; y < kFrameHeight; ++y) {
    std::uint8_t* row = h + kBmpHeaderSize + (kFrameHeight - 1 - y) * kBmpRowBytes;
    std::memset(row, 0xFF, 31);
    row[31] = 0xC0;
    if (y >= 20 && y < 20 + 6 * holder && (y - 20) % 6 < 3) std::memset(row + 2, 0x00, 10);
  }
  return bmp;
}

std::vector<BmpFile> DrawAllFrames() {
  std::vector<BmpFile> all;
  all.reserve(kFrameCount);
  for (int holder = 1; holder <= kFrameCount; ++holder) all.push_back(DrawFrame(holder));
  return all;
}

}  // namespace osmindel::frames
