// The rules every window layer keeps, written once: the caption, Form1's and Picture1's
// geometry, the sunken edge, the whole-number scale from a density and its fit to the
// screen, the codes MouseMove passes for buttons and modifier keys, and the key rules
// that are the program's rather than a platform's. Each platform folder, the bench and
// the tests use these; nothing here knows a window system.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace osmindel {

// The window's caption, in UTF-8; it lists the keys to the user.
inline constexpr char kCaption[] = "Osmindel  SpaceBar+-/*mouse,. ESC";
// The program's name as desktops know it: the window class, the launcher, the app id.
inline constexpr char kAppId[] = "osmindel";

// Geometry, in picture pixels (screen pixels at scale 1).
constexpr int kClientWidth = 253;
constexpr int kClientHeight = 282;
constexpr int kPictureHeight = 768;                         // Picture1 is taller than the window
constexpr int kBorder = 2;                                  // Picture1's sunken edge, on every side
constexpr int kInnerWidth = 249;                            // inner columns 0..248
constexpr int kInnerHeight = kPictureHeight - 2 * kBorder;  // inner rows 0..763
constexpr int kVisibleInnerRows = 280;                      // inner rows 0..279 lie inside the window

// The inner rows of Picture1 on show in a client area `client_height` picture pixels
// tall: 280 in the window as made, more in one made taller from outside.
int InnerRowsOnShow(int client_height);

// One rectangle of Picture1's edge, in picture pixels from Picture1's top-left, and its
// grey (0 black .. 255 white).
struct EdgeRect {
  int x, y, width, height;
  std::uint8_t grey;
};
// The four greys of the edge: dark above and to the left, light below and to the right.
constexpr std::uint8_t kEdgeOuterDark = 0x80, kEdgeInnerDark = 0x40, kEdgeInnerLight = 0xC0, kEdgeOuterLight = 0xFF;
// The edge as eight rectangles, painted in this order (later ones over earlier ones).
const std::array<EdgeRect, 8>& EdgeRects();

// Density and scale: screen pixels per picture pixel.
constexpr int kLargestScale = 8;
// The whole number nearest to dpi / 96 from 144 dpi on, at most 8; 1 below (and for a
// density that is not a number).
int ScaleForDpi(double dpi);

// The largest scale, at most `wanted`, at which the window (its client area plus
// `frame_width` × `frame_height` of the system's frame and caption) fits an area of
// `work_width` × `work_height` screen pixels; 1 when none does. An unknown work area
// (0 or less) keeps `wanted`.
int FitScale(int wanted, int work_width, int work_height, int frame_width = 0, int frame_height = 0);
// The one line (with its line break) that says a scale asked for on the command line
// does not fit and which one is used instead; empty when `used` is `requested`.
std::string ScaleNotice(int requested, int used);

// MouseMove's first two arguments: which buttons are held, and which modifier keys.
namespace mouse_codes {
constexpr std::int16_t kPrimaryButton = 1, kSecondaryButton = 2, kMiddleButton = 4;
constexpr std::int16_t kShift = 1, kControl = 2, kAlt = 4;
}  // namespace mouse_codes
std::int16_t ButtonState(bool primary, bool secondary, bool middle);
std::int16_t ShiftState(bool shift, bool control, bool alt);

// The character code KeyPress gets for a typed character: Escape is 27, and so is "["
// typed with Control held (a layer whose platform does not make that 27 itself asks
// with `control`). None for a character beyond 16 bits: it is no command key, and
// wrapping it onto one would be wrong.
std::optional<std::int16_t> KeyPressCode(char32_t typed, bool control = false);

// The code points of UTF-8 text a key typed (an input method's or a compose sequence's
// result may hold several); a malformed or cut-off sequence is skipped.
std::vector<char32_t> CodePoints(std::string_view utf8);

}  // namespace osmindel
