#include "platform/wayland/keyboard.h"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <string>
#include <string_view>

#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include "app/window_rules.h"

namespace osmindel::wayland {
namespace {

// evdev codes are xkb keycodes less 8.
constexpr std::uint32_t kEvdevOffset = 8;

bool IsKeypad(xkb_keysym_t sym) { return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal; }

const char* ComposeLocale() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

}  // namespace

Keyboard::Keyboard() { context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS); }

Keyboard::~Keyboard() {
  if (pending_text_ != nullptr) munmap(pending_text_, pending_length_);
  xkb_compose_state_unref(compose_);
  xkb_compose_table_unref(compose_table_);
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  xkb_context_unref(context_);
}

void Keyboard::SetKeymap(void* text, std::size_t length) {
  if (pending_text_ != nullptr) munmap(pending_text_, pending_length_);
  pending_text_ = text;
  pending_length_ = length;
  repeating_.reset();
}

void Keyboard::CompileKeymap() {
  if (pending_text_ == nullptr) return;
  const char* text = static_cast<const char*>(pending_text_);
  // The compositor's text may end in its terminating zero.
  std::size_t length = pending_length_;
  while (length > 0 && text[length - 1] == '\0') --length;
  xkb_keymap* keymap = nullptr;
  if (context_ != nullptr)
    keymap = xkb_keymap_new_from_buffer(context_, text, length, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  munmap(pending_text_, pending_length_);
  pending_text_ = nullptr;
  if (keymap == nullptr) return;  // the keys type nothing until a keymap that compiles
  xkb_state_unref(state_);
  xkb_keymap_unref(keymap_);
  keymap_ = keymap;
  state_ = xkb_state_new(keymap_);
  if (state_ != nullptr)
    xkb_state_update_mask(state_, modifiers_[0], modifiers_[1], modifiers_[2], 0, 0, modifiers_[3]);
  // Compiling the keymap takes a few hundred kilobytes of scratch that it frees: handed
  // back to the system, not kept as the program's.
  malloc_trim(0);
}

void Keyboard::SetModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group) {
  modifiers_[0] = depressed, modifiers_[1] = latched, modifiers_[2] = locked, modifiers_[3] = group;
  if (state_ != nullptr && pending_text_ == nullptr)
    xkb_state_update_mask(state_, depressed, latched, locked, 0, 0, group);
}

void Keyboard::SetRepeat(std::int32_t rate, std::int32_t delay) {
  repeat_interval_ = rate > 0 ? 1'000'000'000 / rate : 0;
  repeat_delay_ = static_cast<std::int64_t>(delay < 0 ? 0 : delay) * 1'000'000;
  if (repeat_interval_ == 0) repeating_.reset();
}

void Keyboard::OpenCompose() {
  // Compose sequences as the user's locale defines them; none where it has no table.
  compose_opened_ = true;
  compose_table_ = xkb_compose_table_new_from_locale(context_, ComposeLocale(), XKB_COMPOSE_COMPILE_NO_FLAGS);
  if (compose_table_ == nullptr)
    compose_table_ = xkb_compose_table_new_from_locale(context_, "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
  if (compose_table_ != nullptr) compose_ = xkb_compose_state_new(compose_table_, XKB_COMPOSE_STATE_NO_FLAGS);
  malloc_trim(0);  // the parser's scratch, as after the keymap
}

std::vector<std::int16_t> Keyboard::Type(std::uint32_t keycode) {
  std::vector<std::int16_t> codes;
  const xkb_keysym_t sym = xkb_state_key_get_one_sym(state_, keycode);
  // The locale's table takes hundreds of kilobytes, so it is read with the first key that
  // starts a sequence (Compose or a dead key), not at start-up.
  constexpr xkb_keysym_t kFirstDeadKey = 0xfe50, kLastDeadKey = 0xfe8f;
  if (!compose_opened_ && (sym == XKB_KEY_Multi_key || (sym >= kFirstDeadKey && sym <= kLastDeadKey))) OpenCompose();
  if (compose_ != nullptr && xkb_compose_state_feed(compose_, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
    switch (xkb_compose_state_get_status(compose_)) {
      case XKB_COMPOSE_COMPOSING: return codes;
      case XKB_COMPOSE_CANCELLED: xkb_compose_state_reset(compose_); return codes;
      case XKB_COMPOSE_COMPOSED: {
        char text[64];
        const int length = xkb_compose_state_get_utf8(compose_, text, sizeof text);
        xkb_compose_state_reset(compose_);
        // The composed text, one code point at a time (cut to what fitted: the length
        // returned is what the whole text would need).
        const std::size_t fitted =
            std::min<std::size_t>(static_cast<std::size_t>(std::max(length, 0)), sizeof text - 1);
        for (const char32_t code : CodePoints(std::string_view(text, fitted)))
          if (auto typed = KeyPressCode(code, false)) codes.push_back(*typed);
        return codes;
      }
      case XKB_COMPOSE_NOTHING: break;
    }
  }
  char32_t typed = xkb_state_key_get_utf32(state_, keycode);
  if (typed == 0) {
    // A keypad key types its character with Num Lock off too: "." is Delete then.
    const xkb_layout_index_t layout = xkb_state_key_get_layout(state_, keycode);
    const xkb_keysym_t* syms = nullptr;
    if (xkb_keymap_key_get_syms_by_level(keymap_, keycode, layout, 1, &syms) == 1 && IsKeypad(syms[0]))
      typed = xkb_keysym_to_utf32(syms[0]);
  }
  if (typed == 0) return codes;
  // xkbcommon makes Ctrl+[ the Escape character itself; the rule covers either way.
  if (auto code = KeyPressCode(typed, Control())) codes.push_back(*code);
  return codes;
}

std::vector<std::int16_t> Keyboard::Press(std::uint32_t key, std::int64_t now_nanos) {
  if (!Ready()) return {};
  const std::uint32_t keycode = key + kEvdevOffset;
  if (repeat_interval_ > 0 && xkb_keymap_key_repeats(keymap_, keycode)) {
    repeating_ = keycode;
    next_repeat_ = now_nanos + repeat_delay_;
  } else {
    repeating_.reset();
  }
  return Type(keycode);
}

void Keyboard::Release(std::uint32_t key) {
  if (repeating_ == key + kEvdevOffset) repeating_.reset();
}

void Keyboard::Leave() { repeating_.reset(); }

std::optional<std::int64_t> Keyboard::NextRepeat() const {
  if (!repeating_) return std::nullopt;
  return next_repeat_;
}

std::vector<std::int16_t> Keyboard::DueRepeats(std::int64_t now_nanos) {
  std::vector<std::int16_t> codes;
  while (repeating_ && now_nanos >= next_repeat_) {
    for (std::int16_t code : Type(*repeating_)) codes.push_back(code);
    next_repeat_ += repeat_interval_;
  }
  return codes;
}

bool Keyboard::Active(int real_modifier) const {
  // Shift, Control and Mod1 (Alt) are real modifiers, which every keymap numbers 0, 2 and
  // 3: the masks the compositor sent answer, with the keymap compiled or not (a pointer
  // over the window as it maps would otherwise hold the first frame for the compile).
  const std::uint32_t effective = modifiers_[0] | modifiers_[1] | modifiers_[2];
  return (effective >> real_modifier & 1) != 0;
}
constexpr int kShiftIndex = 0, kControlIndex = 2, kMod1Index = 3;
bool Keyboard::Shift() const { return Active(kShiftIndex); }
bool Keyboard::Control() const { return Active(kControlIndex); }
bool Keyboard::Alt() const { return Active(kMod1Index); }

}  // namespace osmindel::wayland
