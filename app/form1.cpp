#include "app/form1.h"

#include "input/input.h"

namespace osmindel {

void Form1::Activate() { animation_.Activate(); }

void Form1::KeyPress(std::int16_t character_code) { animation_.Arrived({HeldEvent::kKey, character_code}); }

void Form1::Click() { animation_.Arrived({HeldEvent::kClick}); }

void Form1::DblClick() { animation_.Arrived({HeldEvent::kDblClick}); }

void Form1::MouseMove(std::int16_t button, std::int16_t shift, float x, float y) {
  animation_.Arrived({HeldEvent::kMove, button, shift, x, y});
}

void Form1::CloseRequested() { input::End(toolkit_); }

void Form1::Handlers::KeyPress(std::int16_t character_code) {
  input::KeyPress(form.animation_.state(), form.toolkit_, character_code);
}

void Form1::Handlers::Click() { input::Click(form.animation_.state()); }

void Form1::Handlers::DblClick() { input::DblClick(form.toolkit_); }

void Form1::Handlers::MouseMove(std::int16_t /*button*/, std::int16_t /*shift*/, float x, float y) {
  input::MouseMove(form.animation_.state(), x, y);
}

}  // namespace osmindel
