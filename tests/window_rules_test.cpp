// The rules every window layer shares: scale, fit, edge, codes, keys, the icon's colours,
// and the changed rectangles between two frames.
#include "app/window_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/frame_changes.h"
#include "app/icon.h"
#include "frames/frames.h"

namespace osmindel {

void PrintTo(const PixelRect& r, std::ostream* out) {
  *out << "{" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << "}";
}

namespace {

TEST(ScaleForDpiTest, WholeScalesFrom144DpiUpToEight) {
  struct Row {
    double dpi;
    int scale;
  };
  const Row rows[] = {{0, 1},   {96, 1},  {120, 1}, {143.9, 1}, {144, 2},  {168, 2}, {192, 2},         {239, 2},
                      {240, 3}, {288, 3}, {384, 4}, {768, 8},   {1000, 8}, {-1, 1},  {std::nan(""), 1}};
  for (const Row& row : rows) EXPECT_EQ(ScaleForDpi(row.dpi), row.scale) << row.dpi << " dpi";
}

struct FitRow {
  const char* name;
  int wanted, work_width, work_height, frame_width, frame_height;
  int scale;
};

void PrintTo(const FitRow& row, std::ostream* out) { *out << row.name; }

const FitRow kFitRows[] = {
    {"FitsAsAsked", 2, 1920, 1080, 6, 30, 2},
    // 282 × 3 + 30 = 876 rows: more than 768, so scale 2 (594 rows).
    {"ThreeOn1024x768", 3, 1024, 768, 6, 30, 2},
    {"ExactlyFits", 3, 253 * 3, 282 * 3, 0, 0, 3},
    {"OneRowShort", 3, 253 * 3, 282 * 3 - 1, 0, 0, 2},
    {"NothingFitsStaysOne", 4, 100, 100, 0, 0, 1},
    {"UnknownWorkArea", 5, 0, 0, 0, 0, 5},
    {"EightOn4K", 8, 3840, 2160, 0, 40, 7},
    // The client area alone would fit at 3; with the frame and caption only 2 does.
    {"FrameHeightDecides", 3, 1920, 282 * 3 + 10, 0, 20, 2},
    {"FrameWidthDecides", 3, 253 * 3 + 5, 2000, 10, 0, 2},
};

class FitScaleTest : public ::testing::TestWithParam<FitRow> {};

TEST_P(FitScaleTest, LargestScaleThatFits) {
  const FitRow& row = GetParam();
  EXPECT_EQ(FitScale(row.wanted, row.work_width, row.work_height, row.frame_width, row.frame_height), row.scale);
}

INSTANTIATE_TEST_SUITE_P(Screens, FitScaleTest, ::testing::ValuesIn(kFitRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScaleNoticeTest, OneLineOnlyWhenTheScaleIsReduced) {
  EXPECT_EQ(ScaleNotice(3, 3), "");
  EXPECT_EQ(ScaleNotice(3, 2), "osmindel: --scale 3 does not fit the screen; using --scale 2\n");
}

TEST(EdgeTest, TwoPixelsOfFourGreysAroundPicture1) {
  // Paints the rectangles in order on Picture1's 253 × 768 pixels, as every layer does.
  std::vector<int> grey(kClientWidth * kPictureHeight, -1);
  for (const EdgeRect& r : EdgeRects())
    for (int y = r.y; y < r.y + r.height; ++y)
      for (int x = r.x; x < r.x + r.width; ++x) grey[y * kClientWidth + x] = r.grey;
  auto at = [&](int x, int y) { return grey[y * kClientWidth + x]; };
  const int right = kClientWidth - 1, bottom = kPictureHeight - 1;
  EXPECT_EQ(at(0, 0), 0x80);
  EXPECT_EQ(at(1, 1), 0x40);
  EXPECT_EQ(at(100, 0), 0x80);
  EXPECT_EQ(at(100, 1), 0x40);
  EXPECT_EQ(at(0, 300), 0x80);
  EXPECT_EQ(at(1, 300), 0x40);
  EXPECT_EQ(at(right, 0), 0xFF);
  EXPECT_EQ(at(right - 1, 1), 0xC0);
  EXPECT_EQ(at(right - 1, 300), 0xC0);
  EXPECT_EQ(at(right, 300), 0xFF);
  EXPECT_EQ(at(100, bottom - 1), 0xC0);
  EXPECT_EQ(at(0, bottom), 0xFF);
  EXPECT_EQ(at(1, bottom - 1), 0xC0);
  int inner_painted = 0, edge_unpainted = 0;
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x < kClientWidth; ++x) {
      const bool inner = x >= kBorder && x < kBorder + kInnerWidth && y >= kBorder && y < kBorder + kInnerHeight;
      if (inner && at(x, y) != -1) ++inner_painted;
      if (!inner && at(x, y) == -1) ++edge_unpainted;
    }
  EXPECT_EQ(inner_painted, 0);
  EXPECT_EQ(edge_unpainted, 0);
}

TEST(MouseCodesTest, ButtonsAndModifiers) {
  EXPECT_EQ(ButtonState(false, false, false), 0);
  EXPECT_EQ(ButtonState(true, false, false), 1);
  EXPECT_EQ(ButtonState(false, true, false), 2);
  EXPECT_EQ(ButtonState(false, false, true), 4);
  EXPECT_EQ(ButtonState(true, true, true), 7);
  EXPECT_EQ(ShiftState(true, false, false), 1);
  EXPECT_EQ(ShiftState(false, true, false), 2);
  EXPECT_EQ(ShiftState(false, false, true), 4);
}

TEST(KeyPressCodeTest, ControlBracketIsEscapeAndWideCharactersAreNone) {
  EXPECT_EQ(KeyPressCode(U'[', true), 27);
  EXPECT_EQ(KeyPressCode(U'[', false), '[');
  EXPECT_EQ(KeyPressCode(U'+', true), '+');
  EXPECT_EQ(KeyPressCode(27), 27);
  EXPECT_EQ(KeyPressCode(U'ö'), 0xF6);
  EXPECT_EQ(KeyPressCode(0x7FFF), 0x7FFF);
  EXPECT_EQ(KeyPressCode(0x8000 + '+'), std::nullopt);
  EXPECT_EQ(KeyPressCode(U'😀'), std::nullopt);
}

TEST(CodePointsTest, DecodesTypedTextAndSkipsWhatIsBroken) {
  struct Row {
    const char* name;
    std::string_view utf8;
    std::vector<char32_t> codes;
  };
  const Row rows[] = {
      {"nothing", "", {}},
      {"ASCII", "+.", {U'+', U'.'}},
      {"two, three and four bytes", "\xC3\xB6\xE2\x82\xAC\xF0\x9F\x98\x80", {U'ö', U'€', U'😀'}},
      {"a stray continuation byte",
       "a\x80"
       "b",
       {U'a', U'b'}},
      {"a lead byte beyond four",
       "\xF8\x88\x80\x80\x80"
       "a",
       {U'a'}},
      {"cut off at the end", "a\xE2\x82", {U'a'}},
      {"cut off by the next character",
       "\xC3"
       "a",
       {U'a'}},
  };
  for (const Row& row : rows) EXPECT_EQ(CodePoints(row.utf8), row.codes) << row.name;
}

TEST(InnerRowsOnShowTest, FromTheWindowAsMadeToPicture1sWholeHeight) {
  EXPECT_EQ(InnerRowsOnShow(kClientHeight), kVisibleInnerRows);
  EXPECT_EQ(InnerRowsOnShow(100), kVisibleInnerRows);
  EXPECT_EQ(InnerRowsOnShow(500), 498);
  EXPECT_EQ(InnerRowsOnShow(5000), kInnerHeight);
}

TEST(IconTest, BlackLinesOnWhite) {
  const Icon icon = MakeIcon(frames::DrawFrame(1));
  ASSERT_EQ(icon.pixels.size(), static_cast<std::size_t>(kIconSize * kIconSize));
  int black = 0;
  for (std::uint8_t pixel : icon.pixels) black += pixel == 0;
  EXPECT_GT(black, 300) << "the drawing's lines";
  EXPECT_LT(black, kIconSize * kIconSize / 5) << "most of the icon is white";
  EXPECT_EQ(icon.pixels.front(), 1) << "the corners are white";
  EXPECT_EQ(icon.pixels.back(), 1);
  // The PNG stores its rows uncompressed: the first row's first pixel follows the
  // signature, IHDR, IDAT's length and type, zlib's header, the block header and the
  // row's filter byte.
  const std::vector<std::uint8_t> png = EncodePng(icon);
  EXPECT_EQ(png.at(8 + 25 + 8 + 2 + 5 + 1), 0xFF) << "white is 0xFF in the PNG";
}

// Pixel (x, y) of the visible frame set black (bit clear) in a copy of `bitmap`.
frames::BmpFile WithBlack(frames::BmpFile bitmap, std::initializer_list<std::pair<int, int>> pixels) {
  for (const auto& [x, y] : pixels)
    bitmap[static_cast<std::size_t>(frames::BitmapRow(bitmap, y) - bitmap.data()) + x / 8] &=
        static_cast<std::uint8_t>(~(0x80 >> (x % 8)));
  return bitmap;
}

// Every visible pixel that differs lies in one of the rectangles.
int UncoveredChanges(const frames::BmpFile& a, const frames::BmpFile& b, const std::vector<PixelRect>& rects) {
  int uncovered = 0;
  for (int y = 0; y < kVisibleInnerRows; ++y)
    for (int x = 0; x < kInnerWidth; ++x) {
      if (frames::IsWhite(a, x, y) == frames::IsWhite(b, x, y)) continue;
      bool covered = false;
      for (const PixelRect& r : rects) covered |= x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
      uncovered += !covered;
    }
  return uncovered;
}

TEST(ChangedRectsTest, TheWholeFrameIsEveryInnerPixelOnShowAndNoMore) {
  // What a painter sends for a picture it has never shown, and on an expose.
  frames::BmpFile white = frames::DrawFrame(1);
  std::fill(white.begin() + frames::kBmpHeaderSize, white.end(), 0xFF);
  const frames::BmpFile corners = WithBlack(
      white, {{0, 0}, {kInnerWidth - 1, 0}, {0, kVisibleInnerRows - 1}, {kInnerWidth - 1, kVisibleInnerRows - 1}});
  EXPECT_EQ(UncoveredChanges(white, corners, {WholeFrame()}), 0);
  const PixelRect whole = WholeFrame();
  EXPECT_EQ(whole.x + whole.width, kInnerWidth) << "no column under the edge";
  EXPECT_EQ(whole.y + whole.height, kVisibleInnerRows) << "no row below the window";
}

TEST(ChangedRectsTest, BandsWithTheirColumnExtents) {
  const frames::BmpFile white = [] {
    frames::BmpFile b = frames::DrawFrame(1);
    std::fill(b.begin() + frames::kBmpHeaderSize, b.end(), 0xFF);
    return b;
  }();
  EXPECT_EQ(ChangedRects(nullptr, white), std::vector<PixelRect>{WholeFrame()});
  EXPECT_TRUE(ChangedRects(&white, white).empty());
  // Two pixels in one band, one in the band after, one in the column under the edge.
  const frames::BmpFile changed = WithBlack(white, {{10, 1}, {200, 6}, {40, 9}, {249, 100}});
  EXPECT_EQ(ChangedRects(&white, changed), (std::vector<PixelRect>{{10, 1, 191, 6}, {40, 9, 1, 1}}));
  EXPECT_EQ(ChangedRects(&white, changed, 1), (std::vector<PixelRect>{{10, 1, 1, 1}, {200, 6, 1, 1}, {40, 9, 1, 1}}));
  // Split where enough unchanged columns lie between: columns 10-12 and 15 have a gap of
  // 2, 15 and 200 one of 184.
  const frames::BmpFile runs = WithBlack(changed, {{11, 2}, {12, 1}, {15, 3}});
  EXPECT_EQ(ChangedRects(&white, runs, 8, 3), (std::vector<PixelRect>{{10, 1, 6, 6}, {200, 1, 1, 6}, {40, 9, 1, 1}}));
  EXPECT_EQ(ChangedRects(&white, runs, 8, 2),
            (std::vector<PixelRect>{{10, 1, 3, 6}, {15, 1, 1, 6}, {200, 1, 1, 6}, {40, 9, 1, 1}}));
  EXPECT_EQ(ChangedRects(&white, runs, 8, 185), (std::vector<PixelRect>{{10, 1, 191, 6}, {40, 9, 1, 1}}));
  // The last visible column and row.
  const frames::BmpFile corner = WithBlack(white, {{248, 279}, {0, 279}});
  EXPECT_EQ(ChangedRects(&white, corner), (std::vector<PixelRect>{{0, 279, 249, 1}}));
}

TEST(ChangedRectsTest, CoverEveryChangeBetweenTheFramesOfTheCycle) {
  const std::vector<frames::BmpFile> bitmaps = frames::DrawAllFrames();
  long covered_area = 0, split_area = 0;
  int pairs = 0;
  for (int i = 0; i < frames::kFrameCount; ++i)
    for (const int j : {(i / 18) * 18 + (i % 18 + 1) % 18, (i + 18) % 36}) {
      const std::vector<PixelRect> rects = ChangedRects(&bitmaps[i], bitmaps[j]);
      EXPECT_EQ(UncoveredChanges(bitmaps[i], bitmaps[j], rects), 0) << "from " << i + 1 << " to " << j + 1;
      for (const PixelRect& r : rects) covered_area += static_cast<long>(r.width) * r.height;
      const std::vector<PixelRect> split = ChangedRects(&bitmaps[i], bitmaps[j], 8, 1);
      EXPECT_EQ(UncoveredChanges(bitmaps[i], bitmaps[j], split), 0) << "split, from " << i + 1 << " to " << j + 1;
      for (const PixelRect& r : split) split_area += static_cast<long>(r.width) * r.height;
      ++pairs;
    }
  // The changes of a step are a small part of the picture: send that, not the whole; and
  // split at their gaps, a smaller part still.
  EXPECT_LT(covered_area / pairs, kInnerWidth * kVisibleInnerRows / 3);
  EXPECT_LT(split_area, covered_area * 2 / 3);
}

TEST(JoinNeighboursTest, JoinsWhereTheBoxAddsFewerPixelsThanAPut) {
  // Two bands 10 wide, rows 0-7 and 8-15 (touching), a third from row 30.
  const std::vector<PixelRect> bands{{0, 0, 10, 8}, {5, 8, 10, 8}, {5, 30, 10, 8}};
  struct Row {
    const char* name;
    int pixels_per_rect;
    std::vector<PixelRect> joined;
  };
  const Row rows[] = {
      {"a put costs nothing: all kept", 0, bands},
      // The first two make a 15 × 16 box: 80 pixels more than the two (the second and
      // third 140 more).
      {"80 pixels added are too many", 80, bands},
      {"80 pixels added are few enough", 81, {{0, 0, 15, 16}, {5, 30, 10, 8}}},
      // That box and the third make 15 × 38: 570 - 240 - 80 = 250 more.
      {"each join measured from the box so far", 251, {{0, 0, 15, 38}}},
  };
  for (const Row& row : rows) EXPECT_EQ(JoinNeighbours(bands, row.pixels_per_rect), row.joined) << row.name;
  EXPECT_TRUE(JoinNeighbours({}, 1000).empty());

  // On the real frames the joined boxes still cover every change, in fewer puts.
  const std::vector<frames::BmpFile> bitmaps = frames::DrawAllFrames();
  const std::vector<PixelRect> each = ChangedRects(&bitmaps[0], bitmaps[1]);
  const std::vector<PixelRect> joined = JoinNeighbours(each, 512);
  EXPECT_EQ(UncoveredChanges(bitmaps[0], bitmaps[1], joined), 0);
  EXPECT_LT(joined.size(), each.size());
}

}  // namespace
}  // namespace osmindel
