// Form1, the program's one window as the core sees it: it owns the animation (state,
// frame table, pacing) and hands each of the five window events to its handler. The
// toolkit layer calls it; main() wires it to the real toolkit, tests to a fake one.
#pragma once

#include "animation/animation.h"
#include "animation/toolkit.h"

namespace osmindel {

class Form1 : public WindowEvents {
 public:
  explicit Form1(Toolkit& toolkit) : toolkit_(toolkit), animation_(toolkit) {}

  Animation& animation() { return animation_; }

  void Activate() override;  // runs the animation; does not return
  void KeyPress(std::int16_t character_code) override;
  void Click() override;
  void DblClick() override;
  void MouseMove(std::int16_t button, std::int16_t shift, float x, float y) override;

 private:
  Toolkit& toolkit_;
  Animation animation_;
};

}  // namespace osmindel
