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
    {"Plain", 1, 1, 0, {1, 253, 282, 253, 282, 1, false, 1}},
    {"OutputScale2", 1, 2, 0, {2, 253, 282, 506, 564, 2, false, 2}},
    {"OutputScale3WithOption2", 2, 3, 0, {6, 506, 564, 1518, 1692, 3, false, 3}},
    {"Option3", 3, 1, 0, {3, 759, 846, 759, 846, 1, false, 1}},
    // 1.5: blocks of 2, the surface 338 × 376 (507 × 564 device pixels, one column white).
    {"Fraction150", 1, 2, 180, {2, 338, 376, 507, 564, 1, true, 1.5}},
    // 1.25 stays at 1 (below 144 dpi): 203 × 226 units, 254 × 283 pixels.
    {"Fraction125", 1, 2, 150, {1, 203, 226, 254, 283, 1, true, 1.25}},
    {"Fraction175", 1, 2, 210, {2, 290, 323, 508, 565, 1, true, 1.75}},
    {"Fraction100", 1, 1, 120, {1, 253, 282, 253, 282, 1, true, 1}},
    {"Fraction200WithOption2", 2, 2, 240, {4, 506, 564, 1012, 1128, 1, true, 2}},
    {"NonsenseScalesAreOne", 0, 0, 0, {1, 253, 282, 253, 282, 1, false, 1}},
};

class GeometryTest : public ::testing::TestWithParam<GeometryRow> {};

TEST_P(GeometryTest, SizesForTheScale) {
  const GeometryRow& row = GetParam();
  const SurfaceGeometry g = GeometryFor(row.requested, row.output_scale, row.fractional_120);
  EXPECT_EQ(g, row.expected) << "block " << g.block << ", " << g.logical_width << "x" << g.logical_height
                             << " units, " << g.buffer_width << "x" << g.buffer_height << " pixels";
  // Every picture pixel of the client area is in the buffer, whole.
  EXPECT_GE(g.buffer_width, kClientWidth * g.block);
  EXPECT_GE(g.buffer_height, kClientHeight * g.block);
  if (g.viewport) {
    // The buffer is the surface's size on screen: the compositor scales nothing.
    const double scale = row.fractional_120 / 120.0;
    EXPECT_EQ(g.buffer_width, std::lround(g.logical_width * scale));
    EXPECT_EQ(g.buffer_height, std::lround(g.logical_height * scale));
    EXPECT_EQ(g.buffer_scale, 1);
  } else {
    EXPECT_EQ(g.buffer_width, g.logical_width * g.buffer_scale);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, GeometryTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace osmindel::wayland
