#include "input/input.h"

#include <cstdlib>

namespace osmindel::input {

void KeyPress(AnimationState& s, Toolkit& toolkit, std::int16_t character_code) {
  // Separate tests, not a chain: a character matches at most one of them.
  if (character_code == kEscape) End(toolkit);
  if (character_code == '-') s.n = command::kRunBackwards;
  if (character_code == '+' || character_code == ',') s.n = command::kRunForwards;
  if (character_code == '/') s.n = command::kStopOrStepBack;
  if (character_code == '*' || character_code == '.') s.n = command::kStopOrStepForward;
  if (character_code == ' ') s.hl = (s.hl + 1) % 2;
}

float PaceAt(float x, float y) { return static_cast<float>(static_cast<double>(x) * 70.0 * static_cast<double>(y)); }

void MouseMove(AnimationState& s, float x, float y) {
  if (s.nm == 0) s.k = PaceAt(x, y);
  if (s.nm != 0) {
    s.k = kMouseModePace;
    s.n = y >= s.yyy ? command::kStopOrStepForward : command::kStopOrStepBack;
    s.yyy = y;
  }
}

void Click(AnimationState& s) {
  // Saving must come before the flip, while nm is still 0; the next click brings nm back to 0 and
  // restores n, discarding what MouseMove wrote there.
  if (s.nm == 0) {
    s.n1 = s.n;
    s.mm1 = s.mm;
    s.m1 = s.m;
  }
  s.nm = (s.nm + 1) % 2;
  if (s.nm == 0) {
    s.n = s.n1;
    s.mm = s.mm1;
    s.m = s.m1;
  }
}

void DblClick(Toolkit& toolkit) { End(toolkit); }

void End(Toolkit& toolkit) {
  toolkit.ClearWindow();
  toolkit.EndProcess();
  std::abort();  // not reached; not every compiler takes a virtual call's [[noreturn]] for it
}

}  // namespace osmindel::input
