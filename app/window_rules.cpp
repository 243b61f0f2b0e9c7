#include "app/window_rules.h"

#include <algorithm>
#include <cmath>

namespace osmindel {

int InnerRowsOnShow(int client_height) { return std::clamp(client_height - kBorder, kVisibleInnerRows, kInnerHeight); }

const std::array<EdgeRect, 8>& EdgeRects() {
  constexpr int w = kClientWidth, h = kPictureHeight;
  static constexpr std::array<EdgeRect, 8> kRects = {{
      {0, 0, w - 1, 1, kEdgeOuterDark},
      {0, 0, 1, h - 1, kEdgeOuterDark},
      {1, 1, w - 3, 1, kEdgeInnerDark},
      {1, 1, 1, h - 3, kEdgeInnerDark},
      {w - 2, 1, 1, h - 2, kEdgeInnerLight},
      {1, h - 2, w - 2, 1, kEdgeInnerLight},
      {w - 1, 0, 1, h, kEdgeOuterLight},
      {0, h - 1, w, 1, kEdgeOuterLight},
  }};
  return kRects;
}

int ScaleForDpi(double dpi) {
  constexpr double kStandardDpi = 96, kFirstScaledDpi = 144;
  // Written as a negated test so that NaN, which fails every comparison, also ends here.
  if (!(dpi >= kFirstScaledDpi)) return 1;
  // lround takes halves away from zero: 144 / 96 = 1.5 gives 2. Capping first keeps an infinite
  // density at 8.
  return static_cast<int>(std::lround(std::min(dpi / kStandardDpi, double{kLargestScale})));
}

int FitScale(int wanted, int work_width, int work_height, int frame_width, int frame_height) {
  wanted = std::clamp(wanted, 1, kLargestScale);
  if (work_width <= 0 || work_height <= 0) return wanted;
  // Counting down makes the first fit the largest: 3 needs 846 rows, so 800 rows without a frame
  // leave 2, which needs 564.
  for (int scale = wanted; scale > 1; --scale)
    if (kClientWidth * scale + frame_width <= work_width && kClientHeight * scale + frame_height <= work_height)
      return scale;
  return 1;
}

std::string ScaleNotice(int requested, int used) {
  if (used == requested) return {};
  return "osmindel: --scale " + std::to_string(requested) + " does not fit the screen; using --scale " +
         std::to_string(used) + "\n";
}

std::int16_t ButtonState(bool primary, bool secondary, bool middle) {
  using namespace mouse_codes;
  return static_cast<std::int16_t>((primary ? kPrimaryButton : 0) | (secondary ? kSecondaryButton : 0) |
                                   (middle ? kMiddleButton : 0));
}

std::int16_t ShiftState(bool shift, bool control, bool alt) {
  using namespace mouse_codes;
  return static_cast<std::int16_t>((shift ? kShift : 0) | (control ? kControl : 0) | (alt ? kAlt : 0));
}

std::optional<std::int16_t> KeyPressCode(char32_t typed, bool control) {
  constexpr std::int16_t kEscape = 27;
  if (control && typed == U'[') return kEscape;
  if (typed > 0x7FFF) return std::nullopt;
  return static_cast<std::int16_t>(typed);
}

std::vector<char32_t> CodePoints(std::string_view utf8) {
  std::vector<char32_t> codes;
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at++]);
    const int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
    if (extra < 0) continue;  // a stray continuation byte, or no lead byte at all
    // The mask keeps the lead's payload bits: 0xC3 gives 3, and a following 0xA9 makes 3 << 6 |
    // 0x29 = 0xE9.
    char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
    int taken = 0;
    // A byte that does not continue the sequence is left unread, so the next round decodes it as a
    // lead of its own.
    for (; taken < extra && at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80; ++taken)
      code = code << 6 | (static_cast<unsigned char>(utf8[at++]) & 0x3F);
    if (taken == extra) codes.push_back(code);
  }
  return codes;
}

}  // namespace osmindel
