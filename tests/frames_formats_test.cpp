// Tests of the frames' GIF and PNG files, read back by decoders of this test's own: the LZW
// coder's code stream at its edges, each frame set's animation against the bitmaps, and
// the PNG writer's files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "frames/frames.h"
#include "frames/gif.h"
#include "frames/png.h"

namespace osmindel::frames {
namespace {

// ---- An LZW decoder, written from GIF's definition apart from the coder ------------------

struct Decoded {
  std::vector<std::uint8_t> pixels;
  int clear_codes = 0;
  int widest_code = 0;  // in bits
  int end_code_width = 0;
  int most_codes = 0;  // the table's largest size, single pixels and the two controls included
  std::string error;   // empty when the stream was well formed
};

Decoded DecodeLzw(std::span<const std::uint8_t> bytes, int min_code_size) {
  Decoded out;
  const int clear = 1 << min_code_size, end = clear + 1;
  std::vector<std::vector<std::uint8_t>> table;
  int width = min_code_size + 1;
  std::optional<int> previous;
  const auto reset = [&] {
    table.assign(static_cast<std::size_t>(end) + 1, {});
    for (int i = 0; i < clear; ++i) table[i] = {static_cast<std::uint8_t>(i)};
    width = min_code_size + 1;
    previous.reset();
  };
  reset();
  std::size_t bit = 0;
  for (;;) {
    if (bit + width > bytes.size() * 8) {
      out.error = "no end code";
      return out;
    }
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit) code |= ((bytes[bit / 8] >> (bit % 8)) & 1) << i;
    out.widest_code = std::max(out.widest_code, width);
    if (code == clear) {
      ++out.clear_codes;
      reset();
      continue;
    }
    if (code == end) {
      out.end_code_width = width;
      if ((bit + 7) / 8 != bytes.size()) out.error = "bytes after the end code";
      return out;
    }
    if (out.clear_codes == 0) {
      out.error = "no clear code first";
      return out;
    }
    const int next = static_cast<int>(table.size());
    if (code > next || (code == next && !previous) || (code > end && code < next && table[code].empty())) {
      out.error = "code " + std::to_string(code) + " with " + std::to_string(next) + " in the table";
      return out;
    }
    std::vector<std::uint8_t> string;
    if (code < next) {
      string = table[code];
    } else {  // the entry being made: the previous string and its own first pixel
      string = table[*previous];
      string.push_back(string.front());
    }
    if (previous && next < 4096) {
      std::vector<std::uint8_t> entry = table[*previous];
      entry.push_back(string.front());
      table.push_back(std::move(entry));
      if (static_cast<int>(table.size()) == (1 << width) && width < 12) ++width;
    }
    out.most_codes = std::max(out.most_codes, static_cast<int>(table.size()));
    out.pixels.insert(out.pixels.end(), string.begin(), string.end());
    previous = code;
  }
}

std::vector<std::uint8_t> RandomPixels(std::size_t count, int alphabet, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> pixels(count);
  for (auto& pixel : pixels) pixel = static_cast<std::uint8_t>(random() % alphabet);
  return pixels;
}

struct LzwRow {
  const char* name;
  std::vector<std::uint8_t> pixels;
  int min_code_size;
  std::vector<std::uint8_t> bytes;  // the exact stream, where the row gives one
  int clear_codes;                  // the first included
  int widest_code;
  int end_code_width;
};

void PrintTo(const LzwRow& row, std::ostream* out) { *out << row.name; }

class LzwCoderTest : public ::testing::TestWithParam<LzwRow> {};

TEST_P(LzwCoderTest, DecodesToItsPixelsWithTheCodeWidthsOfTheTable) {
  const LzwRow& row = GetParam();
  const std::vector<std::uint8_t> bytes = EncodeLzw(row.pixels, row.min_code_size);
  if (!row.bytes.empty()) {
    EXPECT_EQ(bytes, row.bytes);
  }
  const Decoded decoded = DecodeLzw(bytes, row.min_code_size);
  ASSERT_EQ(decoded.error, "");
  EXPECT_TRUE(decoded.pixels == row.pixels) << decoded.pixels.size() << " pixels of " << row.pixels.size();
  EXPECT_EQ(decoded.clear_codes, row.clear_codes);
  EXPECT_EQ(decoded.widest_code, row.widest_code);
  EXPECT_EQ(decoded.end_code_width, row.end_code_width);
  // The coder's table is full once it has given out code 4,095, whose string its decoder
  // would learn only from the next code: that is a clear code, at the table's 4,095.
  if (row.clear_codes > 1) {
    EXPECT_EQ(decoded.most_codes, 4095);
  }
}

// In the streams written out, codes from the lowest bit: clear 4 (100), end 5 (101).
INSTANTIATE_TEST_SUITE_P(
    Streams, LzwCoderTest,
    ::testing::Values(LzwRow{"NoPixels", {}, 2, {0x2C}, 1, 3, 3},  // clear, end
                      LzwRow{"OnePixel", {1}, 2, {0x4C, 0x01}, 1, 3, 3},
                      // 0, then 6 ("00") while the table reaches 7: every code 3 bits.
                      LzwRow{"ThreeEqualPixels", {0, 0, 0}, 2, {0x84, 0x0B}, 1, 3, 3},
                      // 0, 6, 0: the decoder's table reaches 8 on the last pixel, so the end code is 4 bits.
                      LzwRow{"FourEqualPixelsWidenTheEndCode", {0, 0, 0, 0}, 2, {0x84, 0x51}, 1, 4, 4},
                      // Runs make long strings: 70,000 pixels take a few hundred codes.
                      LzwRow{"AWhiteFrame", std::vector<std::uint8_t>(70000, 1), 2, {}, 1, 9, 9},
                      // Random pixels fill the table many times over; each time a clear code starts it
                      // afresh at 3 bits.
                      LzwRow{"RandomPixelsFillTheTable", RandomPixels(100000, 2, 29), 2, {}, 3, 12, 12},
                      LzwRow{"EightBitPixels", RandomPixels(20000, 256, 7), 8, {}, 6, 12, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- A GIF reader: the parts the frame sets use, each checked as it is read ---------------

struct GifImage {
  int delay_hundredths = -1;
  int disposal = -1;
  bool transparent = true;
  int left = 0, top = 0, width = 0, height = 0;
  Decoded data;
};

struct Gif {
  int width = 0, height = 0;
  std::vector<std::uint8_t> palette;  // RGB triples
  std::optional<int> loops;           // from the looping extension; 0 for ever
  std::vector<GifImage> images;
  std::string error;
};

Gif ReadGif(const std::vector<std::uint8_t>& file) {
  Gif gif;
  std::size_t at = 0;
  const auto need = [&](std::size_t count) { return at + count <= file.size(); };
  const auto word = [&](std::size_t offset) { return file[offset] | file[offset + 1] << 8; };
  const auto sub_blocks = [&] {
    std::vector<std::uint8_t> data;
    while (need(1) && file[at] != 0) {
      const std::size_t length = file[at];
      if (!need(1 + length)) return std::optional<std::vector<std::uint8_t>>{};
      data.insert(data.end(), file.begin() + at + 1, file.begin() + at + 1 + length);
      at += 1 + length;
    }
    if (!need(1)) return std::optional<std::vector<std::uint8_t>>{};
    ++at;
    return std::optional<std::vector<std::uint8_t>>{data};
  };
  if (!need(13) || std::string(file.begin(), file.begin() + 6) != "GIF89a") return gif.error = "no GIF89a header", gif;
  gif.width = word(6);
  gif.height = word(8);
  const int flags = file[10];
  at = 13;
  if (flags & 0x80) {
    const std::size_t entries = std::size_t{2} << (flags & 7);
    if (!need(3 * entries)) return gif.error = "short palette", gif;
    gif.palette.assign(file.begin() + 13, file.begin() + 13 + 3 * entries);
    at += 3 * entries;
  }
  GifImage pending;
  for (;;) {
    if (!need(1)) return gif.error = "no trailer", gif;
    const int introducer = file[at++];
    if (introducer == 0x3B) {
      if (at != file.size()) gif.error = "bytes after the trailer";
      return gif;
    }
    if (introducer == 0x21) {
      if (!need(1)) return gif.error = "short extension", gif;
      const int label = file[at++];
      const std::size_t start = at;
      const auto data = sub_blocks();
      if (!data) return gif.error = "short extension", gif;
      if (label == 0xF9) {
        if (file[start] != 4) return gif.error = "graphic control of the wrong size", gif;
        pending.disposal = ((*data)[0] >> 2) & 7;
        pending.transparent = ((*data)[0] & 1) != 0;
        pending.delay_hundredths = (*data)[1] | (*data)[2] << 8;
      } else if (label == 0xFF && data->size() == 14 &&
                 std::string(data->begin(), data->begin() + 11) == "NETSCAPE2.0" && (*data)[11] == 1) {
        gif.loops = (*data)[12] | (*data)[13] << 8;
      }
      continue;
    }
    if (introducer != 0x2C || !need(10)) return gif.error = "unknown block", gif;
    pending.left = word(at);
    pending.top = word(at + 2);
    pending.width = word(at + 4);
    pending.height = word(at + 6);
    if (file[at + 8] != 0) return gif.error = "local palette or interlace", gif;
    const int min_code_size = file[at + 9];
    at += 10;
    const auto data = sub_blocks();
    if (!data) return gif.error = "short image data", gif;
    pending.data = DecodeLzw(*data, min_code_size);
    gif.images.push_back(pending);
    pending = GifImage{};
  }
}

bool IsBlack(const BmpFile& bmp, int x, int y) { return !IsWhite(bmp, x, y); }

class FrameSetGifTest : public ::testing::TestWithParam<int> {
 protected:
  static const std::vector<BmpFile>& Frames() {
    static const std::vector<BmpFile> frames = DrawAllFrames();
    return frames;
  }
};

TEST_P(FrameSetGifTest, ShowsTheSetsEighteenBitmapsAtFourASecondLoopingForEver) {
  const int set = GetParam();
  const std::vector<std::uint8_t> file = EncodeSetGif(Frames(), set);
  EXPECT_LE(file.size(), 20u * 1024);
  const Gif gif = ReadGif(file);
  ASSERT_EQ(gif.error, "");
  EXPECT_EQ(gif.width, kFrameWidth);
  EXPECT_EQ(gif.height, kFrameHeight);
  EXPECT_EQ(gif.palette, (std::vector<std::uint8_t>{0, 0, 0, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(gif.loops, 0);
  ASSERT_EQ(gif.images.size(), static_cast<std::size_t>(kPositionsPerSet));
  // The screen as a viewer keeps it: each image drawn over what the ones before left.
  std::vector<int> screen(kFrameWidth * kFrameHeight, -1);
  for (int i = 0; i < kPositionsPerSet; ++i) {
    const int holder = set * kPositionsPerSet + i + 1;
    SCOPED_TRACE("Image" + std::to_string(holder));
    const GifImage& image = gif.images[i];
    ASSERT_EQ(image.data.error, "");
    EXPECT_EQ(image.delay_hundredths, 25);
    EXPECT_EQ(image.disposal, 1);
    EXPECT_FALSE(image.transparent);
    ASSERT_TRUE(image.left + image.width <= kFrameWidth && image.top + image.height <= kFrameHeight);
    ASSERT_EQ(image.data.pixels.size(), static_cast<std::size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x)
        screen[(image.top + y) * kFrameWidth + image.left + x] = image.data.pixels[y * image.width + x];
    const BmpFile& frame = Frames()[holder - 1];
    int wrong = 0;
    for (int y = 0; y < kFrameHeight; ++y)
      for (int x = 0; x < kFrameWidth; ++x) wrong += screen[y * kFrameWidth + x] != (IsWhite(frame, x, y) ? 1 : 0);
    EXPECT_EQ(wrong, 0);
    if (i == 0) {
      EXPECT_TRUE(image.left == 0 && image.top == 0 && image.width == kFrameWidth && image.height == kFrameHeight);
      continue;
    }
    // Only where it differs from the frame before: each edge of the rectangle holds a
    // pixel that changed.
    const BmpFile& before = Frames()[holder - 2];
    const auto changed = [&](int x, int y) { return IsBlack(frame, x, y) != IsBlack(before, x, y); };
    bool left = false, right = false, top = false, bottom = false;
    for (int y = image.top; y < image.top + image.height; ++y) {
      left |= changed(image.left, y);
      right |= changed(image.left + image.width - 1, y);
    }
    for (int x = image.left; x < image.left + image.width; ++x) {
      top |= changed(x, image.top);
      bottom |= changed(x, image.top + image.height - 1);
    }
    EXPECT_TRUE(left && right && top && bottom)
        << image.left << "," << image.top << " " << image.width << "x" << image.height;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, FrameSetGifTest, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param == 0 ? "BlockLevel" : "BlockTurned"; });

// ---- PNG files: chunks, checksums and the stored rows ----------------------------------------

struct Png {
  int width = 0, height = 0, depth = 0, colour_type = 0;
  std::vector<std::uint8_t> palette;
  std::vector<std::string> chunks;
  std::vector<std::uint8_t> raw;  // the rows as stored, each after its filter byte
  std::string error;
};

std::uint32_t BigEndian(const std::uint8_t* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

std::uint32_t BitwiseCrc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// Reads a PNG whose zlib stream is made of stored blocks, as the writer makes them.
Png ReadStoredPng(const std::vector<std::uint8_t>& file) {
  Png png;
  const std::uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || !std::equal(std::begin(signature), std::end(signature), file.begin()))
    return png.error = "no signature", png;
  std::vector<std::uint8_t> zlib;
  for (std::size_t at = 8; at < file.size();) {
    if (at + 12 > file.size()) return png.error = "short chunk", png;
    const std::uint32_t length = BigEndian(&file[at]);
    if (at + 12 + length > file.size()) return png.error = "short chunk", png;
    const std::string type(file.begin() + at + 4, file.begin() + at + 8);
    if (BitwiseCrc32(&file[at + 4], length + 4) != BigEndian(&file[at + 8 + length]))
      return png.error = "bad CRC in " + type, png;
    const std::uint8_t* body = &file[at + 8];
    png.chunks.push_back(type);
    if (type == "IHDR") {
      png.width = static_cast<int>(BigEndian(body));
      png.height = static_cast<int>(BigEndian(body + 4));
      png.depth = body[8];
      png.colour_type = body[9];
    } else if (type == "PLTE") {
      png.palette.assign(body, body + length);
    } else if (type == "IDAT") {
      zlib.insert(zlib.end(), body, body + length);
    }
    at += 12 + length;
  }
  if (zlib.size() < 6 || (zlib[0] * 256 + zlib[1]) % 31 != 0 || (zlib[0] & 0x0F) != 8)
    return png.error = "no zlib header", png;
  std::size_t at = 2;
  for (bool last = false; !last;) {
    if (at + 5 > zlib.size() || (zlib[at] & 0x06) != 0) return png.error = "not a stored block", png;
    last = zlib[at] & 1;
    const std::size_t length = zlib[at + 1] | zlib[at + 2] << 8;
    if ((length ^ (zlib[at + 3] | zlib[at + 4] << 8)) != 0xFFFF || at + 5 + length > zlib.size())
      return png.error = "bad stored block", png;
    png.raw.insert(png.raw.end(), zlib.begin() + at + 5, zlib.begin() + at + 5 + length);
    at += 5 + length;
  }
  std::uint32_t a = 1, b = 0;
  for (const std::uint8_t byte : png.raw) a = (a + byte) % 65521, b = (b + a) % 65521;
  if (at + 4 != zlib.size() || BigEndian(&zlib[at]) != (b << 16 | a)) return png.error = "bad Adler-32", png;
  return png;
}

TEST(FramesPng, EveryFrameIsItsBitmapIn1BitGrey) {
  const std::vector<BmpFile> frames = DrawAllFrames();
  for (int holder = 1; holder <= kFrameCount; ++holder) {
    SCOPED_TRACE("Image" + std::to_string(holder));
    const Png png = ReadStoredPng(EncodeFramePng(frames[holder - 1]));
    ASSERT_EQ(png.error, "");
    EXPECT_EQ(png.chunks, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    EXPECT_EQ(png.width, kFrameWidth);
    EXPECT_EQ(png.height, kFrameHeight);
    EXPECT_EQ(png.depth, 1);
    EXPECT_EQ(png.colour_type, 0);
    ASSERT_EQ(png.raw.size(), static_cast<std::size_t>(kFrameHeight) * 33);
    int wrong = 0;
    for (int y = 0; y < kFrameHeight; ++y) {
      ASSERT_EQ(png.raw[y * 33], 0) << "row " << y << "'s filter";
      for (int x = 0; x < kFrameWidth; ++x)
        wrong += ((png.raw[y * 33 + 1 + x / 8] >> (7 - x % 8)) & 1) != (IsWhite(frames[holder - 1], x, y) ? 1 : 0);
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(FramesPng, APalettePngHoldsBlackThenWhite) {
  // 3 x 2, one byte a row: black-white-black, white-black-white.
  const std::vector<std::uint8_t> rows = {0b0100'0000, 0b1010'0000};
  const Png png = ReadStoredPng(EncodePng(3, 2, PngPixels::kPalette1, rows));
  ASSERT_EQ(png.error, "");
  EXPECT_EQ(png.chunks, (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "IEND"}));
  EXPECT_EQ(png.depth, 1);
  EXPECT_EQ(png.colour_type, 3);
  EXPECT_EQ(png.palette, (std::vector<std::uint8_t>{0, 0, 0, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(png.raw, (std::vector<std::uint8_t>{0, 0b0100'0000, 0, 0b1010'0000}));
}

TEST(FramesPng, RowsBeyondOneStoredBlockSpanSeveral) {
  // 300 rows of 256 grey bytes: 77,100 bytes with their filter bytes, two stored blocks.
  std::vector<std::uint8_t> rows(256 * 300);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i * 7);
  const Png png = ReadStoredPng(EncodePng(256, 300, PngPixels::kGrey8, rows));
  ASSERT_EQ(png.error, "");
  ASSERT_EQ(png.raw.size(), 257u * 300);
  for (int y = 0; y < 300; ++y)
    ASSERT_TRUE(std::equal(rows.begin() + y * 256, rows.begin() + (y + 1) * 256, png.raw.begin() + y * 257 + 1));
}

}  // namespace
}  // namespace osmindel::frames
