/*
 * Shrinks a frame's black-and-white drawing onto a square canvas and encodes that as a PNG without
 * a compression library. MakeIcon gives one value per pixel; EncodePng widens these to grey bytes,
 * wraps them in a zlib stream of stored blocks and passes each piece to PutChunk, which frames it
 * with its length and checksum.
 */
#include "app/icon.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace osmindel {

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
  // Taken after the length is written, because a PNG chunk's CRC covers the type and the data but
  // not the length.
  const std::size_t start = png.size();
  png.insert(png.end(), type.begin(), type.end());
  png.insert(png.end(), data.begin(), data.end());
  PutBigEndian(png, Crc32(png.data() + start, png.size() - start));
}

}  // namespace

Icon MakeIcon(const frames::BmpFile& frame) {
  // The drawing lies within x 6..241, y 13..265; halved it fits 128 × 128.
  constexpr int kLeft = 6, kTop = 13, kWidth = 236, kHeight = 253;
  // Rounding up keeps an odd last row or column: 236 × 253 becomes 118 × 127, placed at offsets 5
  // and 0.
  constexpr int kHalfWidth = (kWidth + 1) / 2, kHalfHeight = (kHeight + 1) / 2;
  constexpr int kOffsetX = (kIconSize - kHalfWidth) / 2, kOffsetY = (kIconSize - kHalfHeight) / 2;
  // Starts all white and the loop only ever writes black, so one black pixel of four is enough and
  // a later white one cannot undo it.
  Icon icon{std::vector<std::uint8_t>(kIconSize * kIconSize, 1)};
  for (int y = kTop; y < kTop + kHeight; ++y) {
    for (int x = kLeft; x < kLeft + kWidth; ++x) {
      if (!frames::IsWhite(frame, x, y))
        icon.pixels[(kOffsetY + (y - kTop) / 2) * kIconSize + kOffsetX + (x - kLeft) / 2] = 0;
    }
  }
  return icon;
}

std::vector<std::uint8_t> EncodePng(const Icon& icon) {
  std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  PutBigEndian(header, kIconSize);
  PutBigEndian(header, kIconSize);
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit greyscale, no interlace
  PutChunk(png, "IHDR", header);

  std::vector<std::uint8_t> raw;  // each row: filter type 0, then its bytes
  for (int y = 0; y < kIconSize; ++y) {
    raw.push_back(0);
    for (int x = 0; x < kIconSize; ++x) raw.push_back(icon.pixels[y * kIconSize + x] ? 0xFF : 0x00);
  }
  std::vector<std::uint8_t> zlib{0x78, 0x01};
  constexpr std::size_t kMaxStored = 65535;
  for (std::size_t at = 0; at < raw.size(); at += kMaxStored) {
    const std::size_t length = std::min(kMaxStored, raw.size() - at);
    zlib.push_back(at + length == raw.size() ? 1 : 0);
    // A stored block's length and its complement go low byte first, unlike PNG's own numbers. The
    // 128 rows of 129 bytes make 16512, or 0x4080, so one block holds them and starts 80 40 7F BF
    // after its flag byte.
    zlib.insert(zlib.end(), {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                             static_cast<std::uint8_t>(~length), static_cast<std::uint8_t>(~length >> 8)});
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                raw.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  std::uint32_t a = 1, b = 0;  // Adler-32 of the uncompressed data
  for (std::uint8_t byte : raw) {
    // Reducing at each byte keeps both sums below 65521, so neither can overflow and each fits its
    // half of the checksum.
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(zlib, (b << 16) | a);
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace osmindel
