#include "frames/png.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

namespace osmindel::frames {
namespace {

void PutBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

void PutChunk(std::vector<std::uint8_t>& png, std::string_view type, const std::vector<std::uint8_t>& data) {
  PutBigEndian(png, static_cast<std::uint32_t>(data.size()));
  const std::size_t start = png.size();
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), data.begin(), data.end());
  PutBigEndian(png, Crc32(png.data() + start, png.size() - start));
}

}  // namespace

std::size_t PngRowBytes(int width, PngPixels pixels) {
  const std::size_t w = static_cast<std::size_t>(width);
  return pixels == PngPixels::kGrey8 ? w : (w + 7) / 8;
}

std::vector<std::uint8_t> EncodePng(int width, int height, PngPixels pixels, std::span<const std::uint8_t> rows) {
  const std::size_t row_bytes = PngRowBytes(width, pixels);
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutBigEndian(header, static_cast<std::uint32_t>(width));
  PutBigEndian(header, static_cast<std::uint32_t>(height));
  const std::uint8_t depth = pixels == PngPixels::kGrey8 ? 8 : 1;
  const std::uint8_t colour_type = pixels == PngPixels::kPalette1 ? 3 : 0;
  header.insert(header.end(), {depth, colour_type, 0, 0, 0});  // deflate, filter 0, no interlace
  PutChunk(png, "IHDR", header);
  if (pixels == PngPixels::kPalette1) PutChunk(png, "PLTE", {0, 0, 0, 0xFF, 0xFF, 0xFF});

  std::vector<std::uint8_t> raw;  // each row: filter type 0, then its bytes
  raw.reserve((row_bytes + 1) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    const auto row = rows.subspan(static_cast<std::size_t>(y) * row_bytes, row_bytes);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  std::vector<std::uint8_t> zlib{0x78, 0x01};
  constexpr std::size_t kMaxStored = 65535;
  for (std::size_t at = 0; at < raw.size(); at += kMaxStored) {
    const std::size_t length = std::min(kMaxStored, raw.size() - at);
    zlib.push_back(at + length == raw.size() ? 1 : 0);
    zlib.insert(zlib.end(), {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                             static_cast<std::uint8_t>(~length), static_cast<std::uint8_t>(~length >> 8)});
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                raw.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  std::uint32_t a = 1, b = 0;  // Adler-32 of the uncompressed data
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(zlib, (b << 16) | a);
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", {});
  return png;
}

std::vector<std::uint8_t> EncodeFramePng(const BmpFile& frame) {
  // The bitmap's rows are already PNG's 1-bit rows (a set bit white, 32 bytes for 250
  // pixels), only bottom-up.
  std::vector<std::uint8_t> rows;
  rows.reserve(kBmpRowBytes * kFrameHeight);
  for (int y = 0; y < kFrameHeight; ++y) {
    const std::uint8_t* row = BitmapRow(frame, y);
    rows.insert(rows.end(), row, row + kBmpRowBytes);
  }
  return EncodePng(kFrameWidth, kFrameHeight, PngPixels::kGrey1, rows);
}

}  // namespace osmindel::frames
