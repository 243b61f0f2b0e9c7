#include "app/pointer.h"

#include <cstdlib>

namespace osmindel {

namespace {
constexpr double kScaleWidth = static_cast<double>(14.882757f);
constexpr double kInnerWidthTwips = 3735;
constexpr double kTwipsPerPixel = 15;
constexpr double kYPerPixel = 0.0390625;  // 29.84375 / 764, exact
constexpr int kPrimaryButton = 1;
constexpr int kLastPointerButton = 3;  // 4 and up are the wheel's steps, not buttons held
}  // namespace

float UserX(int xi) { return static_cast<float>(xi * kTwipsPerPixel * kScaleWidth / kInnerWidthTwips); }

float UserY(int yi) { return static_cast<float>(yi * kYPerPixel); }

int PointerTranslator::InnerPixel(int client) const {
  // At scale 2 the client pixel just left of the picture gives -1 here and stays -1; plain
  // division would make it 0, inside the picture.
  const int from_inner = client - kBorder * scale_;
  // Rounds towards minus infinity, so that left of and above the picture stay negative.
  return from_inner >= 0 ? from_inner / scale_ : -((-from_inner + scale_ - 1) / scale_);
}

bool PointerTranslator::OverInnerArea(int client_x, int client_y) const {
  const int xi = InnerPixel(client_x), yi = InnerPixel(client_y);
  return xi >= 0 && xi < kInnerWidth && yi >= 0 && yi < rows_on_show_;
}

void PointerTranslator::SetClientHeight(int client_height) { rows_on_show_ = InnerRowsOnShow(client_height / scale_); }

void PointerTranslator::Press(int client_x, int client_y, int button, std::uint32_t time) {
  if (button > kLastPointerButton || !OverInnerArea(client_x, client_y)) return;
  captured_ = true;
  if (button != kPrimaryButton) return;
  // Unsigned difference: the server's clock wraps after 49 days.
  const bool double_click = have_last_press_ && time - last_press_time_ <= kDoubleClickMillis &&
                            std::abs(client_x - last_press_x_) <= kDoubleClickSlop * scale_ &&
                            std::abs(client_y - last_press_y_) <= kDoubleClickSlop * scale_;
  if (double_click) {
    have_last_press_ = false;  // a third press starts a new pair
    // Keeps the second press's release from sending a Click after the DblClick.
    click_pending_ = false;
    events_.DblClick();
    return;
  }
  have_last_press_ = true;
  last_press_x_ = client_x;
  last_press_y_ = client_y;
  last_press_time_ = time;
  click_pending_ = true;
}

void PointerTranslator::Release(int client_x, int client_y, int button, bool buttons_still_held) {
  if (button > kLastPointerButton) return;
  // The capture lasts until the last button is up, and releasing another button leaves the
  // primary's pending click alone.
  if (!buttons_still_held) captured_ = false;
  if (button != kPrimaryButton || !click_pending_) return;
  click_pending_ = false;
  if (OverInnerArea(client_x, client_y)) events_.Click();
}

void PointerTranslator::Motion(int client_x, int client_y, std::int16_t button_state, std::int16_t shift_state) {
  if (!captured_ && !OverInnerArea(client_x, client_y)) return;
  events_.MouseMove(button_state, shift_state, UserX(InnerPixel(client_x)), UserY(InnerPixel(client_y)));
}

void PointerTranslator::SetScale(int scale) {
  // Both places are converted before scale_ changes, since they still count in the old scale: from
  // 2 to 3, 100 becomes 150.
  last_press_x_ = last_press_x_ * scale / scale_;
  last_press_y_ = last_press_y_ * scale / scale_;
  scale_ = scale;
}

}  // namespace osmindel
