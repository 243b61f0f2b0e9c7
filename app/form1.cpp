/*
 * Forwards the window's events to the animation and the input functions, which work on one shared
 * AnimationState; Activate stays inside the loop while the others are called.
 */
#include "app/form1.h"

#include "input/input.h"

namespace osmindel {

void Form1::Activate() { animation_.Run(); }

void Form1::KeyPress(std::int16_t character_code) {
  input::KeyPress(animation_.state(), toolkit_, character_code);
}

void Form1::Click() { input::Click(animation_.state()); }

void Form1::DblClick() { input::DblClick(toolkit_); }

void Form1::MouseMove(std::int16_t /*button*/, std::int16_t /*shift*/, float x, float y) {
  input::MouseMove(animation_.state(), x, y);
}

}  // namespace osmindel
