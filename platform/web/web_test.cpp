// The web layer's plain parts: the keydown's character code and whether the page keeps
// the key, and the frame painter's canvas pixels and changed rectangles.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "app/frame_changes.h"
#include "app/window_rules.h"
#include "frames/frames.h"
#include "platform/web/frame_painter.h"
#include "platform/web/keyboard.h"

namespace osmindel::web {
namespace {

// One keydown and the answers wanted for it. A row's `key` may stop early: WebKey's remaining
// flags, in the order control, alt, meta, then stay false, so {"[", "BracketLeft", true} is
// Ctrl+[.
struct KeyCase {
  const char* name;
  WebKey key;
  std::optional<std::int16_t> code;
  // Compared only when `code` holds a value; in the rows that expect none it has no effect.
  bool kept;
};

class WebKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(WebKeyTest, CodeAndDefault) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(KeyPressCodeFor(c.key), c.code);
  if (c.code) EXPECT_EQ(KeepFromPage(*c.code), c.kept);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WebKeyTest,
    testing::Values(KeyCase{"Plus", {"+", "Equal"}, '+', true}, KeyCase{"Space", {" ", "Space"}, ' ', true},
                    KeyCase{"Escape", {"Escape", "Escape"}, 27, true},
                    KeyCase{"ControlBracketIsEscape", {"[", "BracketLeft", true}, 27, true},
                    KeyCase{"BracketAlone", {"[", "BracketLeft"}, '[', false},
                    KeyCase{"LetterIsPassedOn", {"a", "KeyA"}, 'a', false},
                    KeyCase{"ControlShiftBracketIsTheBrowsers", {"{", "BracketLeft", true}, std::nullopt, false},
                    KeyCase{"ControlPlusIsTheBrowsersZoom", {"+", "Equal", true}, std::nullopt, false},
                    KeyCase{"ControlMinusIsTheBrowsersZoom", {"-", "Minus", true}, std::nullopt, false},
                    KeyCase{"ControlKeypadAddIsTheBrowsersZoom", {"+", "NumpadAdd", true}, std::nullopt, false},
                    KeyCase{"ControlEscapeIsTheBrowsers", {"Escape", "Escape", true}, std::nullopt, false},
                    KeyCase{"AltSlashIsTheBrowsers", {"/", "Slash", false, true}, std::nullopt, false},
                    KeyCase{"AltBracketIsNoEscape", {"[", "BracketLeft", true, true}, std::nullopt, false},
                    KeyCase{"MetaSpaceIsTheBrowsers", {" ", "Space", false, false, true}, std::nullopt, false},
                    KeyCase{"KeypadDecimalNumLockOff", {"Delete", "NumpadDecimal"}, '.', true},
                    KeyCase{"KeypadDecimalCommaLayout", {",", "NumpadDecimal"}, ',', true},
                    KeyCase{"KeypadMultiply", {"*", "NumpadMultiply"}, '*', true},
                    KeyCase{"KeypadDigitNumLockOff", {"End", "Numpad1"}, '1', false},
                    KeyCase{"Enter", {"Enter", "Enter"}, 13, false},
                    KeyCase{"UmlautTwoBytes", {"\xC3\xA4", "Quote"}, 0xE4, false},
                    KeyCase{"EuroThreeBytes", {"\xE2\x82\xAC", "KeyE"}, 0x20AC, false},
                    KeyCase{"BeyondSixteenBits", {"\xF0\x9F\x98\x80", "KeyX"}, std::nullopt, false},
                    KeyCase{"ShiftTypesNothing", {"Shift", "ShiftLeft"}, std::nullopt, false},
                    KeyCase{"ArrowTypesNothing", {"ArrowUp", "ArrowUp"}, std::nullopt, false},
                    KeyCase{"DeadKeyTypesNothing", {"Dead", "BracketRight"}, std::nullopt, false},
                    KeyCase{"BrokenUtf8", {"\xC3", "KeyA"}, std::nullopt, false}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// The canvas pixel at x, y, counted after scaling: rows follow each other without padding, four
// bytes a pixel. Copying the bytes avoids a misaligned read.
std::uint32_t Pixel(const FramePainter& painter, int x, int y) {
  std::uint32_t value;
  std::memcpy(&value, painter.pixels() + (static_cast<std::size_t>(y) * painter.width() + x) * 4, 4);
  return value;
}
// Opaque grey as Pixel reads it: Grey(0x80) is 0xFF808080, with alpha in the top byte, which is
// the fourth in memory on a little-endian machine.
constexpr std::uint32_t Grey(std::uint8_t g) { return 0xFF000000u | g << 16 | g << 8 | g; }

// The steps build on each other within one painter: white, first frame, the same frame again,
// second frame, then a forced repaint. Each scale starts with a new painter.
TEST(FramePainterTest, EdgeAndFramesAtEveryScale) {
  const frames::BmpFile first = frames::DrawFrame(1), second = frames::DrawFrame(2);
  for (int scale : {1, 2, 3}) {
    FramePainter painter(scale);
    ASSERT_EQ(painter.width(), kClientWidth * scale);
    ASSERT_EQ(painter.height(), kClientHeight * scale);
    // The edge's four greys, at its corners inside the client area (its foot lies below).
    EXPECT_EQ(Pixel(painter, 0, 0), Grey(kEdgeOuterDark));
    EXPECT_EQ(Pixel(painter, scale, painter.height() - 1), Grey(kEdgeInnerDark));
    // Second picture column from the right, second row from the top: at scale 3 that is 6 canvas
    // pixels from the right edge and 3 down.
    EXPECT_EQ(Pixel(painter, painter.width() - 2 * scale, scale), Grey(kEdgeInnerLight));
    EXPECT_EQ(Pixel(painter, painter.width() - 1, 0), Grey(kEdgeOuterLight));
    EXPECT_EQ(Pixel(painter, kBorder * scale, kBorder * scale), Grey(0xFF)) << "white before the first frame";

    const std::vector<PixelRect> all = painter.Show(first);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0], (PixelRect{kBorder * scale, kBorder * scale, kInnerWidth * scale, kVisibleInnerRows * scale}));
    for (int y = 0; y < kVisibleInnerRows; y += 7) {
      for (int x = 0; x < kInnerWidth; x += 3) {
        const std::uint32_t want = frames::IsWhite(first, x, y) ? Grey(0xFF) : Grey(0);
        // Looks at the last canvas pixel of each scale × scale block, so a block filled only at
        // its first pixel fails at scales 2 and 3.
        ASSERT_EQ(Pixel(painter, (kBorder + x) * scale + scale - 1, (kBorder + y) * scale + scale - 1), want)
            << "scale " << scale << " at " << x << "," << y;
      }
    }
    EXPECT_TRUE(painter.Show(first).empty()) << "the frame on show again changes nothing";

    const std::vector<PixelRect> changed = painter.Show(second);
    // ChangedRects counts in frame pixels; the painter's rectangles must match in the same order,
    // moved by the border and then scaled. At scale 2, a width of 10 becomes 20.
    const std::vector<PixelRect> expected = ChangedRects(&first, second);
    ASSERT_EQ(changed.size(), expected.size());
    for (std::size_t i = 0; i < changed.size(); ++i) {
      EXPECT_EQ(changed[i], (PixelRect{(kBorder + expected[i].x) * scale, (kBorder + expected[i].y) * scale,
                                       expected[i].width * scale, expected[i].height * scale}));
    }
    // Without this, showing the same frame again would give no rectangle, as above; after it the
    // frame comes back as one.
    painter.Invalidate();
    EXPECT_EQ(painter.Show(second).size(), 1u);
  }
}

}  // namespace
}  // namespace osmindel::web
