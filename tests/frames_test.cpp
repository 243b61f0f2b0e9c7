// Tests of the frame bitmaps: the file layout, the drawing's placement of each element as
// read back from the pixels, the rules that tie frames together, and an independent decoder's
// view of the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <optional>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "frames/canvas.h"
#include "frames/frames.h"

namespace osmindel::frames {
namespace {

// ---- Reading the files back, independently of the canvas ---------------------------------

bool IsBlack(const BmpFile& bmp, int x, int y) { return !IsWhite(bmp, x, y); }

bool AnyBlackNear(const BmpFile& bmp, double x, double y, double reach) {
  for (int py = static_cast<int>(std::floor(y - reach)); py <= std::ceil(y + reach); ++py)
    for (int px = static_cast<int>(std::floor(x - reach)); px <= std::ceil(x + reach); ++px)
      if (px >= 0 && px < kFrameWidth && py >= 0 && py < kFrameHeight && std::hypot(px - x, py - y) <= reach &&
          IsBlack(bmp, px, py))
        return true;
  return false;
}

const std::vector<BmpFile>& Frames() {
  static const std::vector<BmpFile> frames = DrawAllFrames();
  return frames;
}
const BmpFile& Frame(int holder) { return Frames()[holder - 1]; }

struct Pixel {
  int x;
  int y;
};

// The pixels where `a` and `b` differ and `allowed` does not hold, told as a count, the first
// few and their bounding box.
std::string DisallowedDifferences(const BmpFile& a, const BmpFile& b, const std::function<bool(Pixel)>& allowed,
                                  int* differing) {
  std::vector<Pixel> outside;
  *differing = 0;
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x)
      if (IsBlack(a, x, y) != IsBlack(b, x, y)) {
        ++*differing;
        if (!allowed({x, y})) outside.push_back({x, y});
      }
  if (outside.empty()) return "";
  std::ostringstream out;
  int x0 = kFrameWidth, y0 = kFrameHeight, x1 = -1, y1 = -1;
  for (const Pixel p : outside) {
    x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
  }
  out << outside.size() << " pixels differ outside the allowed region, within x " << x0 << ".." << x1 << " y " << y0
      << ".." << y1 << "; first:";
  for (std::size_t i = 0; i < outside.size() && i < 8; ++i) out << " (" << outside[i].x << "," << outside[i].y << ")";
  return out.str();
}

// ---- What each frame should show ---------------------------------------------------------

struct Expected {
  double roller_x;
  double roller_y;
  int lift;
  double rocker_turn;  // degrees anticlockwise about the ball centre
};

// Three positions a row, in columns.
// clang-format off
constexpr Expected kMoved[2][9] = {
    {{81.5, 149, 1, 0.5},    {76.5, 149, 2, 1.0},    {67.5, 149, 4, 1.9},
     {59, 149, 5, 2.4},      {58, 149, 6, 2.9},      {64, 149, 4, 1.9},
     {72, 149, 3, 1.4},      {78, 149, 2, 1.0},      {82, 149, 1, 0.5}},
    {{83.5, 150, 2, 1.0},    {80.5, 153.5, 7, 3.4},  {76.5, 158, 16, 7.8},
     {72, 164, 26, 12.7},    {69.5, 167, 30, 14.7},  {71, 165, 27, 13.2},
     {76, 159, 18, 8.8},     {80.5, 153.5, 8, 3.9},  {83, 150.5, 2, 1.0}},
};
// clang-format on

Expected ExpectedFor(int holder) {
  const int set = (holder - 1) / kPositionsPerSet;
  const int position = (holder - 1) % kPositionsPerSet;
  return position < 9 ? Expected{84, 149, 0, 0} : kMoved[set][position - 9];
}

constexpr double kShaftX = 156.5;
constexpr double kShaftY = 96.5;

// ---- File layout ---------------------------------------------------------------------------

TEST(FramesBmp, EveryFrameHasTheExactHeaderAndZeroPadding) {
  const std::uint8_t expected_header[kBmpHeaderSize] = {
      'B', 'M', 0x3E, 0x23, 0,    0,    0,    0, 0,  0, 62, 0, 0, 0,        // file header: 9022, offset 62
      40,  0,   0,    0,    250,  0,    0,    0, 24, 1, 0,  0, 1, 0, 1, 0,  // info header, 250 x 280, 1 bit
      0,   0,   0,    0,    0x00, 0x23, 0,    0,                            // no compression, 8960 bytes
      0,   0,   0,    0,    0,    0,    0,    0, 0,  0, 0,  0, 0, 0, 0, 0,  // resolution, colours
      0,   0,   0,    0,    0xFF, 0xFF, 0xFF, 0};                           // palette: black, white
  ASSERT_EQ(Frames().size(), static_cast<std::size_t>(kFrameCount));
  for (int holder = 1; holder <= kFrameCount; ++holder) {
    SCOPED_TRACE("Image" + std::to_string(holder));
    const BmpFile& bmp = Frame(holder);
    EXPECT_TRUE(std::equal(std::begin(expected_header), std::end(expected_header), bmp.begin()));
    int rows_with_padding_set = 0;
    for (int y = 0; y < kFrameHeight; ++y)
      if (bmp[kBmpHeaderSize + y * kBmpRowBytes + kBmpRowBytes - 1] & 0x3F) ++rows_with_padding_set;
    EXPECT_EQ(rows_with_padding_set, 0);
  }
}

TEST(FramesBmp, DrawFrameGivesWhatDrawAllFramesGives) {
  for (int holder = 1; holder <= kFrameCount; ++holder) {
    const BmpFile alone = DrawFrame(holder);
    int differing = 0;
    EXPECT_EQ(DisallowedDifferences(
                  alone, Frame(holder), [](Pixel) { return false; }, &differing),
              "")
        << "Image" << holder;
    EXPECT_TRUE(alone == Frame(holder)) << "Image" << holder;
  }
}

TEST(FramesBmp, CanvasRowsLandBottomUpWithBlackAsClearBits) {
  Canvas canvas;
  canvas.SetBlack(0, 0);      // top left
  canvas.SetBlack(249, 279);  // bottom right
  canvas.SetBlack(9, 279);
  const BmpFile bmp = EncodeBmp(canvas);
  const std::uint8_t* bottom_row = bmp.data() + kBmpHeaderSize;
  const std::uint8_t* top_row = bmp.data() + kBmpHeaderSize + (kFrameHeight - 1) * kBmpRowBytes;
  EXPECT_EQ(top_row[0], 0x7F);
  EXPECT_EQ(top_row[31], 0xC0);
  EXPECT_EQ(bottom_row[1], 0xBF);
  EXPECT_EQ(bottom_row[31], 0x80);
}

// ---- Extent --------------------------------------------------------------------------------

TEST(FramesExtent, EveryFrameLiesInTheDrawingAreaAndColumn249IsWhite) {
  int union_x0 = kFrameWidth, union_y0 = kFrameHeight, union_x1 = -1, union_y1 = -1;
  for (int holder = 1; holder <= kFrameCount; ++holder) {
    int x0 = kFrameWidth, y0 = kFrameHeight, x1 = -1, y1 = -1;
    for (int y = 0; y < kFrameHeight; ++y)
      for (int x = 0; x < kFrameWidth; ++x)
        if (IsBlack(Frame(holder), x, y))
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    EXPECT_TRUE(x0 >= 6 && x1 <= 241 && y0 >= 13 && y1 <= 265)
        << "Image" << holder << " spans x " << x0 << ".." << x1 << " y " << y0 << ".." << y1;
    int black_in_column_249 = 0;
    for (int y = 0; y < kFrameHeight; ++y) black_in_column_249 += IsBlack(Frame(holder), 249, y);
    EXPECT_EQ(black_in_column_249, 0) << "Image" << holder;
    union_x0 = std::min(union_x0, x0), union_y0 = std::min(union_y0, y0);
    union_x1 = std::max(union_x1, x1), union_y1 = std::max(union_y1, y1);
  }
  // Left: the rocker arm's tip, pointing straight left at turns near 9 degrees (x 6.3). Top:
  // the lobe at 96 degrees. Bottom: the break line at the lift of 30. Right: the lobe at 356
  // degrees reaches x 240.3, so the drawing stays one pixel inside the area's right edge.
  EXPECT_EQ(union_x0, 6);
  EXPECT_EQ(union_x1, 240);
  EXPECT_EQ(union_y0, 13);
  EXPECT_EQ(union_y1, 265);
}

// ---- Moving elements, read back from the pixels ---------------------------------------------

// The lowest black pixel of column `x`: the valve stem's break line, which nothing lies below.
int LowestBlack(const BmpFile& bmp, int x) {
  for (int y = kFrameHeight - 1; y >= 0; --y)
    if (IsBlack(bmp, x, y)) return y;
  return -1;
}

TEST(FramesValveStem, LiftReadFromTheBreakLineMatchesTheTable) {
  std::ostringstream wrong;
  for (int holder = 1; holder <= kFrameCount; ++holder) {
    const int lift = ExpectedFor(holder).lift;
    // The break line's lowest point is at x 23, y 235, its highest at x 32.5, y 228.
    const int trough = LowestBlack(Frame(holder), 23) - 235;
    const int crest = LowestBlack(Frame(holder), 33) - 228;
    if (trough != lift || crest != lift)
      wrong << " Image" << holder << ": lift " << lift << ", trough at +" << trough << ", crest at +" << crest << ";";
  }
  EXPECT_EQ(wrong.str(), "");
}

// Both ends of the stem's sides are corners and keep their pixel: the left side ends at
// (18, 230 + lift), the right one at (38, 233 + lift), where the break line starts.
TEST(FramesValveStem, SidesEndOnTheirCornerPixels) {
  std::ostringstream missing;
  for (int holder = 1; holder <= kFrameCount; ++holder) {
    const int lift = ExpectedFor(holder).lift;
    for (const Pixel end : {Pixel{18, 230 + lift}, Pixel{38, 233 + lift}}) {
      if (!IsBlack(Frame(holder), end.x, end.y)) missing << " Image" << holder << " (" << end.x << "," << end.y << ");";
      // The side runs straight up from its end, and nothing of the stem lies below the end.
      if (!IsBlack(Frame(holder), end.x, end.y - 1) || IsBlack(Frame(holder), end.x, end.y + 1))
        missing << " Image" << holder << " around (" << end.x << "," << end.y << ");";
    }
  }
  EXPECT_EQ(missing.str(), "") << "white where a side's end should be";
}

// `p` turned anticlockwise on screen (y grows downwards) by `degrees` about `centre`.
Point TurnedOnScreen(Point p, Point centre, double degrees) {
  const double a = degrees * std::numbers::pi / 180;
  const double dx = p.x - centre.x;
  const double dy = p.y - centre.y;
  return {centre.x + dx * std::cos(a) + dy * std::sin(a), centre.y - dx * std::sin(a) + dy * std::cos(a)};
}

// The corners of the rocker arm (turned about the ball centre by the frame's turn) and of
// the control block (turned about the swivel axis by 50 degrees) in frame set 1. Each row
// gives the corner at rest and the direction out of the outline there: the corner must be
// drawn, and the ground 2 pixels further out must be white, which a corner left at rest, a
// turn of the wrong size or sense, or a square corner where a round one belongs all fail.
// A rounded corner (radius 3) is checked at its arc's middle, 3 (sqrt 2 - 1) inside the
// corner of its edges. The block is the same in every frame of the set; it is checked at
// positions 0 to 8, since once the lobe pushes, the roller and the rocker arm's upper face
// pass within 2 pixels of its lower corners.
struct CornerRow {
  const char* name;
  bool on_rocker_arm;  // else on the control block
  Point at_rest;
  Point outwards;  // at rest
};

constexpr double kRollerRadii[] = {13, 19, 28};
constexpr double kRoundedInset = 3 - 3 / std::numbers::sqrt2;
const CornerRow kCornerRows[] = {
    {"RockerArmLeftTip", true, {8, 176}, {-0.868, 0.496}},
    {"RockerArmNoseLowerEnd", true, {157, 199}, {0.651, 0.759}},
    {"ControlBlockBottomLeft", false, {44, 130}, {-0.707, 0.707}},
    {"ControlBlockBottomRight", false, {93, 130}, {0.707, 0.707}},
    {"ControlBlockTopLeftRounded", false, {44 + kRoundedInset, 107 + kRoundedInset}, {-0.707, -0.707}},
    {"ControlBlockTopRightRounded", false, {93 - kRoundedInset, 107 + kRoundedInset}, {0.707, -0.707}},
};

TEST(FramesCorners, RockerArmAndControlBlockCornersSitWhereTheirTurnsPutThem) {
  constexpr Point kBall{144.5, 197.5};
  constexpr Point kSwivel{84, 149};
  for (const CornerRow& row : kCornerRows) {
    std::ostringstream wrong;
    const int last = row.on_rocker_arm ? kFrameCount : kPositionsPerSet + 9;
    for (int holder = kPositionsPerSet + 1; holder <= last; ++holder) {
      const Point centre = row.on_rocker_arm ? kBall : kSwivel;
      const double turn = row.on_rocker_arm ? ExpectedFor(holder).rocker_turn : 50;
      const Point corner = TurnedOnScreen(row.at_rest, centre, turn);
      const Point out = TurnedOnScreen({centre.x + row.outwards.x, centre.y + row.outwards.y}, centre, turn);
      const Point beyond{corner.x + 2 * (out.x - centre.x), corner.y + 2 * (out.y - centre.y)};
      if (!AnyBlackNear(Frame(holder), corner.x, corner.y, 0.75))
        wrong << " Image" << holder << ": white at (" << corner.x << "," << corner.y << ");";
      if (AnyBlackNear(Frame(holder), beyond.x, beyond.y, 0.75))
        wrong << " Image" << holder << ": black beyond, at (" << beyond.x << "," << beyond.y << ");";
    }
    EXPECT_EQ(wrong.str(), "") << row.name;
  }
}

TEST(FramesRoller, ThreeCirclesAroundTheTabulatedCentre) {
  std::ostringstream missing;
  for (int holder = 1; holder <= kFrameCount; ++holder) {
    const Expected e = ExpectedFor(holder);
    for (const double radius : kRollerRadii)
      for (int degrees = 0; degrees < 360; degrees += 30) {
        const double a = degrees * std::numbers::pi / 180;
        const double x = e.roller_x + radius * std::cos(a);
        const double y = e.roller_y - radius * std::sin(a);
        if (!AnyBlackNear(Frame(holder), x, y, 0.75))
          missing << " Image" << holder << " r" << radius << "@" << degrees << "deg (" << x << "," << y << ");";
      }
  }
  EXPECT_EQ(missing.str(), "");
}

TEST(FramesCam, LobeTipTurnsAnticlockwiseTwentyDegreesAPosition) {
  for (int holder = 1; holder <= kFrameCount; ++holder) {
    const double lobe = (316 + 20 * ((holder - 1) % kPositionsPerSet)) * std::numbers::pi / 180;
    const double tip_x = kShaftX + 84 * std::cos(lobe);
    const double tip_y = kShaftY - 84 * std::sin(lobe);
    EXPECT_TRUE(AnyBlackNear(Frame(holder), tip_x, tip_y, 0.75))
        << "Image" << holder << ": no lobe tip near (" << tip_x << "," << tip_y << ")";
    // While the lobe faces away from the roller (positions 0 to 8) nothing else lies beyond
    // its tip: the ground there is white.
    if ((holder - 1) % kPositionsPerSet <= 8) {
      EXPECT_FALSE(AnyBlackNear(Frame(holder), kShaftX + 86.5 * std::cos(lobe), kShaftY - 86.5 * std::sin(lobe), 1.0))
          << "Image" << holder;
    }
  }
}

TEST(FramesCam, OutlineIsSmoothConvexAndPassesTheTabulatedDistances) {
  const double distances[] = {84, 83, 80.5, 76, 72.5, 69.5, 66.5, 64.5, 63, 62};
  for (int i = 0; i < 10; ++i) {
    const double delta = 10.0 * i;
    SCOPED_TRACE(delta);
    EXPECT_DOUBLE_EQ(CamDistance(delta), CamDistance(-delta));  // symmetric about the lobe
    if (delta == 80) {
      // The base circle's tangent at 90 degrees caps it at 62 / sin 80.
      EXPECT_LE(CamDistance(delta), 62 / std::sin(80 * std::numbers::pi / 180) + 1e-9);
      EXPECT_GT(CamDistance(delta), 62.95);
    } else {
      EXPECT_NEAR(CamDistance(delta), distances[i], 1e-9);
    }
  }
  for (double delta = 90; delta <= 270; delta += 7.5) EXPECT_DOUBLE_EQ(CamDistance(delta), 62);

  // Walk the outline in quarter degrees: it must turn the same way at every step (convex)
  // and by little at any one (no corner, at 90 degrees or elsewhere).
  std::vector<Point> outline;
  for (int step = 0; step < 4 * 360; ++step) {
    const double a = step * 0.25 * std::numbers::pi / 180;
    const double r = CamDistance(step * 0.25);
    outline.push_back({r * std::cos(a), r * std::sin(a)});
  }
  double sharpest_turn = 0;
  for (std::size_t i = 0; i < outline.size(); ++i) {
    const Point a = outline[i];
    const Point b = outline[(i + 1) % outline.size()];
    const Point c = outline[(i + 2) % outline.size()];
    const double cross = (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
    const double dot = (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y);
    const double turn = std::atan2(cross, dot) * 180 / std::numbers::pi;
    EXPECT_GE(turn, -1e-6) << "turns the wrong way at " << (i + 1) * 0.25 << " degrees";
    sharpest_turn = std::max(sharpest_turn, turn);
  }
  EXPECT_LT(sharpest_turn, 1.5);
}

// ---- What is drawn where outlines overlap ------------------------------------------------

TEST(FramesOverlap, OnlyTheBallHeadsLowerPartIsHidden) {
  struct Probe {
    const char* what;
    double x, y;
    bool drawn;
  };
  const Probe probes[] = {
      {"ball head top", 144.5, 188, true},
      {"ball head inside the rocker arm's nose", 152.7, 192.75, true},
      {"ball head bottom, inside the neck", 144.5, 207, false},
      {"ball head lower left, inside the neck", 138.2, 204.6, false},
      {"ball head lower right, inside the neck", 150.8, 204.6, false},
      {"outer roller circle across the control block", 84, 121, true},
      {"rocker arm's lower edge across the valve stem", 21, 177.9, true},
      {"shaft circle inside the cam", 113, 96.5, true},
      {"swivel mark inside the roller", 84, 149, true},
  };
  for (int holder : {1, 19}) {
    for (const Probe& probe : probes)
      EXPECT_EQ(AnyBlackNear(Frame(holder), probe.x, probe.y, 0.75), probe.drawn)
          << "Image" << holder << ": " << probe.what << " near (" << probe.x << "," << probe.y << ")";
  }
}

// ---- Rules between frames ------------------------------------------------------------------

TEST(FramesPairs, PositionsAtRestDifferOnlyInTheCam) {
  auto in_cam_band = [](Pixel p) {
    const double r = std::hypot(p.x - kShaftX, p.y - kShaftY);
    return r >= 61 && r <= 85;
  };
  for (int set = 0; set < 2; ++set)
    for (int position = 1; position <= 8; ++position) {
      const int first = 18 * set + 1;
      const int holder = first + position;
      int differing = 0;
      EXPECT_EQ(DisallowedDifferences(Frame(first), Frame(holder), in_cam_band, &differing), "")
          << "Image" << first << " vs Image" << holder;
      EXPECT_GT(differing, 50) << "the cam should have turned";
    }
}

// Whether `p` lies on or next to the control block's outline area, at rest or turned by 50.
bool NearControlBlock(Pixel p, double turn_degrees) {
  const double a = turn_degrees * std::numbers::pi / 180;
  const double dx = p.x - 84;
  const double dy = p.y - 149;
  // Turn the pixel back by the block's turn, to where the block's outline lies at rest.
  const double x = 84 + dx * std::cos(a) - dy * std::sin(a);
  const double y = 149 + dx * std::sin(a) + dy * std::cos(a);
  return x >= 43 && x <= 94 && y >= 106 && y <= 131;
}

TEST(FramesPairs, TheTwoSetsAtRestDifferOnlyInTheControlBlock) {
  auto in_either_block = [](Pixel p) { return NearControlBlock(p, 0) || NearControlBlock(p, 50); };
  for (int holder = 1; holder <= 9; ++holder) {
    int differing = 0;
    EXPECT_EQ(DisallowedDifferences(Frame(holder), Frame(holder + 18), in_either_block, &differing), "")
        << "Image" << holder << " vs Image" << holder + 18;
    EXPECT_GT(differing, 100) << "the control block should have turned";
  }
}

// ---- An independent decoder -----------------------------------------------------------------

// What a BMP reader makes of a file: its size and each pixel's colour (0xRRGGBB), top row
// first. Written from the file format alone, sharing nothing with the writer: it reads the
// header fields and follows them (row order, stride, palette) rather than assuming them.
struct DecodedBmp {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> rgb;
  std::uint32_t At(int x, int y) const { return rgb[static_cast<std::size_t>(y) * width + x]; }
};

std::optional<DecodedBmp> DecodeBmp(std::span<const std::uint8_t> file, std::string& error) {
  auto field = [&](std::size_t at, int bytes) -> std::uint32_t {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = value << 8 | file[at + i];
    return value;
  };
  auto fail = [&](const std::string& why) {
    error = why;
    return std::nullopt;
  };
  if (file.size() < 54 || file[0] != 'B' || file[1] != 'M') return fail("no BMP signature");
  if (field(2, 4) != file.size()) return fail("file size field " + std::to_string(field(2, 4)));
  const std::uint32_t pixel_offset = field(10, 4);
  const std::uint32_t info_size = field(14, 4);
  if (info_size < 40) return fail("info header of " + std::to_string(info_size) + " bytes");
  const auto width = static_cast<std::int32_t>(field(18, 4));
  const auto signed_height = static_cast<std::int32_t>(field(22, 4));
  const bool bottom_up = signed_height > 0;
  const int height = bottom_up ? signed_height : -signed_height;
  if (field(26, 2) != 1) return fail("planes " + std::to_string(field(26, 2)));
  const std::uint32_t depth = field(28, 2);
  if (depth != 1) return fail("depth " + std::to_string(depth));
  if (field(30, 4) != 0) return fail("compression " + std::to_string(field(30, 4)));
  const std::uint32_t colours = field(46, 4) == 0 ? 2 : field(46, 4);
  const std::size_t palette = 14 + info_size;
  const std::size_t stride = (static_cast<std::size_t>(width) * depth + 31) / 32 * 4;
  if (width <= 0 || height == 0 || colours > 2 || palette + 4 * colours > pixel_offset ||
      pixel_offset + stride * height > file.size())
    return fail("layout does not fit the file");
  DecodedBmp bmp{width, height, {}};
  bmp.rgb.resize(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row) {
    const int y = bottom_up ? height - 1 - row : row;
    const std::uint8_t* bits = file.data() + pixel_offset + row * stride;
    for (int x = 0; x < width; ++x) {
      const int index = bits[x / 8] >> (7 - x % 8) & 1;
      if (static_cast<std::uint32_t>(index) >= colours) return fail("index beyond the palette");
      const std::size_t entry = palette + 4 * index;  // blue, green, red, unused
      bmp.rgb[static_cast<std::size_t>(y) * width + x] = file[entry + 2] << 16 | file[entry + 1] << 8 | file[entry];
    }
  }
  return bmp;
}

// The pixels where `bmp` does not show `canvas` (black for a black pixel, white else): a
// count, the first few and their bounding box; empty when it shows it exactly.
std::string MismatchesWithCanvas(const DecodedBmp& bmp, const Canvas& canvas) {
  std::vector<Pixel> wrong;
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = 0; x < kFrameWidth; ++x)
      if (bmp.At(x, y) != (canvas.IsBlack(x, y) ? 0x000000u : 0xFFFFFFu)) wrong.push_back({x, y});
  if (wrong.empty()) return "";
  std::ostringstream out;
  out << wrong.size() << " pixels differ; first:";
  for (std::size_t i = 0; i < wrong.size() && i < 8; ++i) out << " (" << wrong[i].x << "," << wrong[i].y << ")";
  return out.str();
}

TEST(FramesDecoded, ACanvasComesBackPixelForPixel) {
  // Marks that show a flip, a mirror, a shifted row or a wrong bit order: the corners, the
  // last pixel before the padding, a byte's edges, and outlines across many rows.
  Canvas canvas;
  for (const Pixel p :
       std::initializer_list<Pixel>{{0, 0}, {249, 0}, {0, 279}, {249, 279}, {7, 1}, {8, 1}, {247, 2}, {248, 3}})
    canvas.SetBlack(p.x, p.y);
  DrawCircle(canvas, {60.5, 200.5}, 30);
  DrawLine(canvas, {10, 20}, {240, 150});
  const BmpFile file = EncodeBmp(canvas);
  std::string error;
  const std::optional<DecodedBmp> bmp = DecodeBmp(file, error);
  ASSERT_TRUE(bmp) << error;
  ASSERT_EQ(bmp->width, kFrameWidth);
  ASSERT_EQ(bmp->height, kFrameHeight);
  EXPECT_EQ(MismatchesWithCanvas(*bmp, canvas), "");
}

TEST(FramesDecoded, EveryFrameReadsAsTheDrawingIsStored) {
  for (int holder = 1; holder <= kFrameCount; ++holder) {
    SCOPED_TRACE("Image" + std::to_string(holder));
    std::string error;
    const std::optional<DecodedBmp> bmp = DecodeBmp(Frame(holder), error);
    ASSERT_TRUE(bmp) << error;
    ASSERT_EQ(bmp->width, kFrameWidth);
    ASSERT_EQ(bmp->height, kFrameHeight);
    EXPECT_EQ(bmp->At(0, 0), 0xFFFFFFu);      // top-left ground
    EXPECT_EQ(bmp->At(249, 279), 0xFFFFFFu);  // bottom-right ground
    EXPECT_EQ(bmp->At(84, 149), 0x000000u);   // swivel mark's centre
    EXPECT_EQ(bmp->At(113, 96), 0x000000u);   // shaft circle's left side
    int mismatches = 0;
    Pixel first_mismatch{-1, -1};
    for (int y = 0; y < kFrameHeight; ++y)
      for (int x = 0; x < kFrameWidth; ++x)
        if (bmp->At(x, y) != (IsBlack(Frame(holder), x, y) ? 0x000000u : 0xFFFFFFu) && mismatches++ == 0)
          first_mismatch = {x, y};
    EXPECT_EQ(mismatches, 0) << "first at (" << first_mismatch.x << "," << first_mismatch.y << ")";
  }
}

// ---- Writing files -------------------------------------------------------------------------

class FramesFileWriting : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device random;
    dir_ = std::filesystem::temp_directory_path() /
           ("osmindel-frames-test-" + std::to_string(random()) + std::to_string(random()));
    ASSERT_TRUE(std::filesystem::create_directory(dir_)) << dir_;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::filesystem::path dir_;
};

TEST_F(FramesFileWriting, WritesTheExactBytesAndLeavesNoTempFile) {
  const BmpFile& bmp = Frame(32);
  const std::string path = (dir_ / "Image32.bmp").string();
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, bmp, error)) << error;
  ASSERT_TRUE(WriteFileAtomically(path, bmp, error)) << error;  // over an existing file
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> read((std::istreambuf_iterator<char>(in)), {});
  ASSERT_EQ(read.size(), kBmpFileSize);
  EXPECT_TRUE(std::equal(read.begin(), read.end(), bmp.begin(),
                         [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }));
  EXPECT_EQ(Names(), std::vector<std::string>{"Image32.bmp"});
}

TEST_F(FramesFileWriting, FailsWithOneLineWhenTheDirectoryCannotBeWritten) {
  const std::string regular_file = (dir_ / "not-a-dir").string();
  std::ofstream(regular_file) << "x";
  std::string error;
  EXPECT_FALSE(WriteFileAtomically(regular_file + "/Image1.bmp", Frame(1), error));
  EXPECT_NE(error.find("not-a-dir"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_FALSE(WriteFileAtomically((dir_ / "missing" / "Image1.bmp").string(), Frame(1), error));
  EXPECT_EQ(Names(), std::vector<std::string>{"not-a-dir"});
}

TEST_F(FramesFileWriting, AFailedRenameRemovesTheTempFile) {
  // The whole file is written before the rename, which then fails: the name is a folder.
  std::filesystem::create_directory(dir_ / "Image1.bmp");
  std::string error;
  EXPECT_FALSE(WriteFileAtomically((dir_ / "Image1.bmp").string(), Frame(1), error));
  EXPECT_NE(error.find("Image1.bmp"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_EQ(Names(), std::vector<std::string>{"Image1.bmp"});
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "Image1.bmp"));
}

}  // namespace
}  // namespace osmindel::frames
