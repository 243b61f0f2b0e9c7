// Form1, the program's one window as the core sees it: it owns the animation (state,
// frame table, pacing) and takes what the window layer reports: the first activation runs
// the animation, a close request ends the program as Escape does, and each of the five
// events goes to its handler through the animation, which holds it for its turn's yield.
// The toolkit layer calls it; main() wires it to the real toolkit, tests to a fake one.
#pragma once

#include "animation/animation.h"
#include "animation/toolkit.h"

namespace osmindel {

class Form1 : public WindowEvents {
 public:
  explicit Form1(Toolkit& toolkit) : toolkit_(toolkit), handlers_(*this), animation_(toolkit, handlers_) {}

  Animation& animation() { return animation_; }

  void Activate() override;  // the first one runs the animation and does not return
  void KeyPress(std::int16_t character_code) override;
  void Click() override;
  void DblClick() override;
  void MouseMove(std::int16_t button, std::int16_t shift, float x, float y) override;
  void CloseRequested() override;

 private:
  // The handlers themselves, which the animation calls in its yields.
  struct Handlers : WindowEvents {
    explicit Handlers(Form1& form) : form(form) {}
    void Activate() override {}
    void KeyPress(std::int16_t character_code) override;
    void Click() override;
    void DblClick() override;
    void MouseMove(std::int16_t button, std::int16_t shift, float x, float y) override;
    void CloseRequested() override {}
    Form1& form;
  };

  Toolkit& toolkit_;
  Handlers handlers_;
  Animation animation_;
};

}  // namespace osmindel
