#include "frames/gif.h"

#include <algorithm>
#include <cstddef>

namespace osmindel::frames {
namespace {

constexpr int kMaxCodeBits = 12;
constexpr int kTableSize = 1 << kMaxCodeBits;  // 4,096 codes

// Codes of varying width packed from the lowest bit, as GIF stores them.
class CodeWriter {
 public:
  void Put(int code, int bits) {
    pending_ |= static_cast<std::uint32_t>(code) << pending_bits_;
    pending_bits_ += bits;
    while (pending_bits_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(pending_));
      pending_ >>= 8;
      pending_bits_ -= 8;
    }
  }
  std::vector<std::uint8_t> Finish() {
    if (pending_bits_ > 0) out_.push_back(static_cast<std::uint8_t>(pending_));
    return std::move(out_);
  }

 private:
  std::vector<std::uint8_t> out_;
  std::uint32_t pending_ = 0;
  int pending_bits_ = 0;
};

void PutLittleEndian(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

struct Rectangle {
  int left = 0, top = 0, width = 0, height = 0;
};

// The smallest rectangle holding every pixel where `a` and `b` differ; a single pixel
// when none does, since a frame needs an image to carry its delay.
Rectangle Differences(const BmpFile& a, const BmpFile& b) {
  int left = kFrameWidth, top = kFrameHeight, right = -1, bottom = -1;
  for (int y = 0; y < kFrameHeight; ++y) {
    const std::uint8_t* row_a = BitmapRow(a, y);
    const std::uint8_t* row_b = BitmapRow(b, y);
    if (std::equal(row_a, row_a + kBmpRowBytes, row_b)) continue;
    top = std::min(top, y);
    bottom = y;
    for (int x = 0; x < kFrameWidth; ++x) {
      if (IsWhite(row_a, x) != IsWhite(row_b, x)) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  if (right < 0) return {0, 0, 1, 1};
  return {left, top, right - left + 1, bottom - top + 1};
}

// One image of the animation: its delay and how it stays (drawn over, not cleared), then
// the rectangle `area` of `frame`, its pixels as indices into the palette.
void PutImage(std::vector<std::uint8_t>& gif, const BmpFile& frame, Rectangle area) {
  const std::uint8_t control[] = {0x21, 0xF9, 4, 1 << 2};  // disposal 1: left in place
  gif.insert(gif.end(), std::begin(control), std::end(control));
  PutLittleEndian(gif, kGifFrameDelayMs / 10);  // in hundredths of a second
  gif.insert(gif.end(), {0, 0});                // no transparent colour; block end

  gif.push_back(0x2C);
  PutLittleEndian(gif, area.left);
  PutLittleEndian(gif, area.top);
  PutLittleEndian(gif, area.width);
  PutLittleEndian(gif, area.height);
  gif.push_back(0);  // the global palette, not interlaced

  std::vector<std::uint8_t> pixels;
  pixels.reserve(static_cast<std::size_t>(area.width) * area.height);
  for (int y = area.top; y < area.top + area.height; ++y) {
    const std::uint8_t* row = BitmapRow(frame, y);
    for (int x = area.left; x < area.left + area.width; ++x) pixels.push_back(IsWhite(row, x) ? 1 : 0);
  }
  constexpr int kMinCodeSize = 2;  // GIF's least, though two colours need one bit
  const std::vector<std::uint8_t> codes = EncodeLzw(pixels, kMinCodeSize);
  gif.push_back(kMinCodeSize);
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    const std::size_t length = std::min<std::size_t>(255, codes.size() - at);
    gif.push_back(static_cast<std::uint8_t>(length));
    gif.insert(gif.end(), codes.begin() + static_cast<std::ptrdiff_t>(at),
               codes.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  gif.push_back(0);  // the last sub-block
}

}  // namespace

std::vector<std::uint8_t> EncodeLzw(std::span<const std::uint8_t> pixels, int min_code_size) {
  const int alphabet = 1 << min_code_size;
  const int clear = alphabet, end = alphabet + 1;
  // next_code[code * alphabet + pixel]: the code of the string `code` followed by `pixel`,
  // 0 while it has none (the codes of longer strings start above the end code).
  std::vector<std::uint16_t> next_code(static_cast<std::size_t>(kTableSize) * alphabet);
  int free_code = end + 1;
  int bits = min_code_size + 1;
  CodeWriter writer;
  writer.Put(clear, bits);
  if (pixels.empty()) {
    writer.Put(end, bits);
    return writer.Finish();
  }
  // Each code written makes a new entry, its string and the next pixel, which the decoder
  // can add only on reading the code after it. So the width grows after a code once that
  // entry needs another bit, before the end code too: the decoder adds an entry on the
  // last code and reads the end code at the width that follows.
  const auto put = [&](int code) {
    writer.Put(code, bits);
    if (free_code >= (1 << bits) && bits < kMaxCodeBits) ++bits;
  };
  int string = pixels[0];
  for (std::size_t i = 1; i < pixels.size(); ++i) {
    const int pixel = pixels[i];
    std::uint16_t& extended = next_code[static_cast<std::size_t>(string) * alphabet + pixel];
    if (extended != 0) {
      string = extended;
      continue;
    }
    put(string);
    extended = static_cast<std::uint16_t>(free_code++);
    if (free_code == kTableSize) {  // 4,096 entries, full: start afresh, the decoder with it
      writer.Put(clear, bits);
      std::fill(next_code.begin(), next_code.end(), 0);
      free_code = end + 1;
      bits = min_code_size + 1;
    }
    string = pixel;
  }
  put(string);
  writer.Put(end, bits);
  return writer.Finish();
}

std::vector<std::uint8_t> EncodeSetGif(std::span<const BmpFile> frames, int set) {
  std::vector<std::uint8_t> gif{'G', 'I', 'F', '8', '9', 'a'};
  PutLittleEndian(gif, kFrameWidth);
  PutLittleEndian(gif, kFrameHeight);
  // A global palette of 2 entries, 1 bit of colour; the background white.
  gif.insert(gif.end(), {0x80, 1, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF});
  // The application extension that asks for a loop: repeated for ever (a count of 0).
  const std::uint8_t loop[] = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0};
  gif.insert(gif.end(), std::begin(loop), std::end(loop));
  const std::size_t first = static_cast<std::size_t>(set) * kPositionsPerSet;
  for (std::size_t i = first; i < first + kPositionsPerSet; ++i) {
    const Rectangle area =
        i == first ? Rectangle{0, 0, kFrameWidth, kFrameHeight} : Differences(frames[i - 1], frames[i]);
    PutImage(gif, frames[i], area);
  }
  gif.push_back(0x3B);
  return gif;
}

}  // namespace osmindel::frames
