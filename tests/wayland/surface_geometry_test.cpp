// The window's sizes on Wayland at whole-number and fractional scales: each picture pixel
// a whole number of device pixels, the buffer as large as the surface is on screen.
#include "platform/wayland/surface_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/window_rules.h"

namespace osmindel::wayland {
namespace {

struct GeometryRow {
  const char* name;
  int requested, output_scale, fractional_120;
  SurfaceGeometry expected;
};
void PrintTo(const GeometryRow& row, std::ostream* out) { *out << row.name; }

const GeometryRow kRows[] = {
    {"Plain", 1, 1, 0, {1, 253, 282, 253, 282, 1, false, 1, 0}},
    {"OutputScale2", 1, 2, 0, {2, 253, 282, 506, 564, 2, false, 2, 0}},
    {"OutputScale3WithOption2", 2, 3, 0, {6, 506, 564, 1518, 1692, 3, false, 3, 0}},
    {"Option3", 3, 1, 0, {3, 759, 846, 759, 846, 1, false, 1, 0}},
    // 1.5: blocks of 2, the surface 338 × 376 (507 × 564 device pixels, one column white).
    {"Fraction150", 1, 2, 180, {2, 338, 376, 507, 564, 1, true, 1.5, 180}},
    // 1.25 stays at 1 (below 144 dpi): 204 × 228 units (a multiple of 4), 255 × 285 pixels.
    {"Fraction125", 1, 2, 150, {1, 204, 228, 255, 285, 1, true, 1.25, 150}},
    {"Fraction175", 1, 2, 210, {2, 292, 324, 511, 567, 1, true, 1.75, 210}},
    {"Fraction100", 1, 1, 120, {1, 253, 282, 253, 282, 1, true, 1, 120}},
    {"Fraction200WithOption2", 2, 2, 240, {4, 506, 564, 1012, 1128, 1, true, 2, 240}},
    // 121/120: only a multiple of 120 units is a whole number of device pixels.
    {"Fraction121", 1, 1, 121, {1, 360, 360, 363, 363, 1, true, 121 / 120.0, 121}},
    {"NonsenseScalesAreOne", 0, 0, 0, {1, 253, 282, 253, 282, 1, false, 1, 0}},
};

class GeometryTest : public ::testing::TestWithParam<GeometryRow> {};

TEST_P(GeometryTest, SizesForTheScale) {
  const GeometryRow& row = GetParam();
  const SurfaceGeometry g = GeometryFor(row.requested, row.output_scale, row.fractional_120);
  EXPECT_EQ(g, row.expected) << "block " << g.block << ", " << g.logical_width << "x" << g.logical_height << " units, "
                             << g.buffer_width << "x" << g.buffer_height << " pixels";
  // Every picture pixel of the client area is in the buffer, whole.
  EXPECT_GE(g.buffer_width, kClientWidth * g.block);
  EXPECT_GE(g.buffer_height, kClientHeight * g.block);
  if (g.viewport) {
    // The buffer is the surface's size on screen, exactly: the compositor scales nothing.
    EXPECT_EQ(g.buffer_width * 120, g.logical_width * row.fractional_120);
    EXPECT_EQ(g.buffer_height * 120, g.logical_height * row.fractional_120);
    EXPECT_EQ(g.buffer_scale, 1);
  } else {
    EXPECT_EQ(g.buffer_width, g.logical_width * g.buffer_scale);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, GeometryTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Every scale the fractional-scale protocol can send, from 0.5 to 8 in 120ths: a surface
// that is a whole number of device pixels, the smallest that holds every picture pixel as
// a whole block, so the margin beyond the client area is less than one step of units.
TEST(FractionalGeometry, EveryScaleIsAWholeNumberOfDevicePixels) {
  for (int n = 60; n <= 960; ++n) {
    for (int requested : {1, 2}) {
      SCOPED_TRACE(std::to_string(n) + "/120, --scale " + std::to_string(requested));
      const SurfaceGeometry g = GeometryFor(requested, 1, n);
      const double scale = n / 120.0;
      ASSERT_EQ(g.block, requested * ScaleForDpi(scale * 96));
      ASSERT_EQ(g.logical_width * n % 120, 0);
      ASSERT_EQ(g.logical_height * n % 120, 0);
      ASSERT_EQ(g.buffer_width * 120, g.logical_width * n);
      ASSERT_EQ(g.buffer_height * 120, g.logical_height * n);
      ASSERT_GE(g.buffer_width, kClientWidth * g.block);
      ASSERT_GE(g.buffer_height, kClientHeight * g.block);
      const int step = LogicalStep(n);
      ASSERT_LT((g.logical_width - step) * n, kClientWidth * g.block * 120);
      ASSERT_LT((g.logical_height - step) * n, kClientHeight * g.block * 120);
    }
  }
}

// Made larger from outside: the size asked for, at a fractional scale cut to a whole
// number of device pixels; never smaller than the window's own.
struct EnlargedRow {
  const char* name;
  int output_scale, fractional_120, width, height;
  int logical_width, logical_height, buffer_width, buffer_height;
};
void PrintTo(const EnlargedRow& row, std::ostream* out) { *out << row.name; }

class EnlargedTest : public ::testing::TestWithParam<EnlargedRow> {};

TEST_P(EnlargedTest, TheSizeAskedForInWholeDevicePixels) {
  const EnlargedRow& row = GetParam();
  const SurfaceGeometry own = GeometryFor(1, row.output_scale, row.fractional_120);
  const SurfaceGeometry g = Enlarged(own, row.width, row.height);
  EXPECT_EQ(g.logical_width, row.logical_width);
  EXPECT_EQ(g.logical_height, row.logical_height);
  EXPECT_EQ(g.buffer_width, row.buffer_width);
  EXPECT_EQ(g.buffer_height, row.buffer_height);
  EXPECT_EQ(g.block, own.block);
}

INSTANTIATE_TEST_SUITE_P(Sizes, EnlargedTest,
                         ::testing::Values(EnlargedRow{"Kiosk", 1, 0, 1280, 720, 1280, 720, 1280, 720},
                                           EnlargedRow{"KioskAtOutputScale2", 2, 0, 640, 360, 640, 360, 1280, 720},
                                           EnlargedRow{"KioskAt125", 1, 150, 1023, 599, 1020, 596, 1275, 745},
                                           EnlargedRow{"TallerOnly", 1, 0, 100, 500, 253, 500, 253, 500},
                                           EnlargedRow{"SmallerIsIgnored", 1, 150, 10, 10, 204, 228, 255, 285},
                                           EnlargedRow{"NoSizeAsked", 1, 0, 0, 0, 253, 282, 253, 282}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace osmindel::wayland
