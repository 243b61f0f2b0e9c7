// The 36 frame bitmaps of the valve train: two frame sets of 18 positions, drawn as
// monochrome BMP files. The window's image holders take them at start-up (app/), and
// the export tool writes them out byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace osmindel::frames {

constexpr int kFrameWidth = 250;
constexpr int kFrameHeight = 280;
constexpr int kPositionsPerSet = 18;
constexpr int kFrameCount = 36;  // image holders Image1 .. Image36
constexpr std::size_t kBmpHeaderSize = 62;  // file header, info header and the 2-entry palette
constexpr std::size_t kBmpRowBytes = 32;
constexpr std::size_t kBmpFileSize = kBmpHeaderSize + kBmpRowBytes * kFrameHeight;  // 9022

using BmpFile = std::array<std::uint8_t, kBmpFileSize>;

// Whether pixel (x, y) of a bitmap is white (a set bit); rows are stored bottom-up.
inline bool IsWhite(const BmpFile& bmp, int x, int y) {
  const std::uint8_t byte = bmp[kBmpHeaderSize + (kFrameHeight - 1 - y) * kBmpRowBytes + x / 8];
  return (byte & (0x80 >> (x % 8))) != 0;
}

// The bitmap of image holder `holder` (1..36): frame set (holder-1)/18, position (holder-1)%18.
BmpFile DrawFrame(int holder);

// All 36 bitmaps, element i holding image holder i+1.
std::vector<BmpFile> DrawAllFrames();

// The drawn cam outline's distance from the shaft centre at `degrees` from the lobe
// direction (either side; 62, the base circle, from 90 degrees on).
double CamDistance(double degrees);

}  // namespace osmindel::frames
