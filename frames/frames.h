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
constexpr int kFrameCount = 36;             // image holders Image1 .. Image36
constexpr std::size_t kBmpHeaderSize = 62;  // file header, info header and the 2-entry palette
constexpr std::size_t kBmpRowBytes = 32;
constexpr std::size_t kBmpFileSize = kBmpHeaderSize + kBmpRowBytes * kFrameHeight;  // 9022

using BmpFile = std::array<std::uint8_t, kBmpFileSize>;

// Row `y` (0 at the top) of a bitmap's pixels: rows are stored bottom-up, the leftmost
// pixel in the top bit, a set bit white.
inline const std::uint8_t* BitmapRow(const BmpFile& bmp, int y) {
  return bmp.data() + kBmpHeaderSize + static_cast<std::size_t>(kFrameHeight - 1 - y) * kBmpRowBytes;
}

// Whether pixel `x` of a row that BitmapRow gave is white (a set bit).
inline bool IsWhite(const std::uint8_t* row, int x) { return (row[x / 8] & (0x80 >> (x % 8))) != 0; }

// Whether pixel (x, y) of a bitmap is white.
inline bool IsWhite(const BmpFile& bmp, int x, int y) { return IsWhite(BitmapRow(bmp, y), x); }

// The bitmap of image holder `holder` (1..36): frame set (holder-1)/18, position (holder-1)%18.
BmpFile DrawFrame(int holder);

// All 36 bitmaps, element i holding image holder i+1.
std::vector<BmpFile> DrawAllFrames();

// The drawn cam outline's distance from the shaft centre at `degrees` from the lobe
// direction (either side; 62, the base circle, from 90 degrees on).
double CamDistance(double degrees);

}  // namespace osmindel::frames
