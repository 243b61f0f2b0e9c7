// Turns the pointer's presses, releases and moves over the window's client area into the
// picture's Click, DblClick and MouseMove events: the border hides moves, a held button
// keeps reporting them, and double clicks are timed by the display server's clock.
// Every window layer feeds it; it is plain code so that tests can feed it too.
#pragma once

#include <cstdint>

#include "animation/toolkit.h"
#include "app/window_rules.h"

namespace osmindel {

constexpr std::uint32_t kDoubleClickMillis = 500;
constexpr int kDoubleClickSlop = 4;  // pixels either way between the two presses

// The picture's user scale for the inner pixel (xi, yi): X = xi × 15 × 14.882757 / 3735
// (the scale width is the 32-bit real nearest 14.882757), Y = yi × 0.0390625.
float UserX(int xi);
float UserY(int yi);

class PointerTranslator {
 public:
  // `scale`: screen pixels per picture pixel (2 on a 192 dpi desktop), so that the same
  // spot of the drawing gives the same X and Y at every density.
  explicit PointerTranslator(WindowEvents& events, int scale = 1) : events_(events), scale_(scale) {}

  // Client pixels are the window's own, at the desktop's scale. `button` 1 is the
  // primary; `time` is the server's millisecond clock, which wraps.
  void Press(int client_x, int client_y, int button, std::uint32_t time);
  // `buttons_still_held`: whether any button stays down after this release.
  void Release(int client_x, int client_y, int button, bool buttons_still_held);
  // `button_state` and `shift_state` are passed on as MouseMove's first two arguments.
  void Motion(int client_x, int client_y, std::int16_t button_state, std::int16_t shift_state);
  // The client area's height in screen pixels, when made taller from outside: moves over
  // every inner row then on show are reported.
  void SetClientHeight(int client_height);
  // A new density's scale: a held button and a first press stay, the press's place moved
  // to the same spot of the picture.
  void SetScale(int scale);

 private:
  bool OverInnerArea(int client_x, int client_y) const;
  // The picture pixel under a client pixel, counted from the inner area's top-left.
  int InnerPixel(int client) const;

  WindowEvents& events_;
  int scale_;
  int rows_on_show_ = kVisibleInnerRows;
  bool captured_ = false;       // a button pressed over the inner area is still held
  bool click_pending_ = false;  // the primary button went down over the inner area
  bool have_last_press_ = false;
  int last_press_x_ = 0, last_press_y_ = 0;
  std::uint32_t last_press_time_ = 0;
};

}  // namespace osmindel
