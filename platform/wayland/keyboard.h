// The characters that key presses type on Wayland, through xkbcommon: the keymap and
// the modifiers the compositor sends, the locale's compose sequences, the keypad's
// characters with Num Lock off too, and the key repeat the compositor announces (it
// leaves repeating to the client). The Wayland toolkit owns one and feeds it the
// keyboard's events.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_table;
struct xkb_compose_state;

namespace osmindel::wayland {

class Keyboard {
 public:
  Keyboard();
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // wl_keyboard.keymap's text (an xkb_v1 keymap, `length` bytes mapped read-only at
  // `text`), which the keyboard takes over and unmaps. It is compiled when first needed
  // or at CompileKeymap, whichever comes first: the compile takes milliseconds that the
  // first frame need not wait for.
  void SetKeymap(void* text, std::size_t length);
  void CompileKeymap();
  void SetModifiers(std::uint32_t depressed, std::uint32_t latched, std::uint32_t locked, std::uint32_t group);
  // repeat_info: `rate` keys a second (0: no repeat) after `delay` milliseconds.
  void SetRepeat(std::int32_t rate, std::int32_t delay);

  // A key went down (`key`: the evdev code) at `now_nanos`: the character codes it types.
  std::vector<std::int16_t> Press(std::uint32_t key, std::int64_t now_nanos);
  void Release(std::uint32_t key);
  void Leave();  // the window lost the keyboard: nothing repeats

  // When the held key next repeats, on the pacing clock; none while nothing repeats.
  std::optional<std::int64_t> NextRepeat() const;
  // The character codes of the repeats due by `now_nanos`.
  std::vector<std::int16_t> DueRepeats(std::int64_t now_nanos);

  bool Shift() const;
  bool Control() const;
  bool Alt() const;

 private:
  std::vector<std::int16_t> Type(std::uint32_t keycode);
  bool Active(int real_modifier) const;
  void OpenCompose();
  bool Ready() {
    CompileKeymap();
    return state_ != nullptr;
  }

  xkb_context* context_ = nullptr;
  xkb_keymap* keymap_ = nullptr;
  xkb_state* state_ = nullptr;
  xkb_compose_table* compose_table_ = nullptr;
  xkb_compose_state* compose_ = nullptr;
  bool compose_opened_ = false;
  void* pending_text_ = nullptr;  // a keymap not compiled yet
  std::size_t pending_length_ = 0;
  std::uint32_t modifiers_[4] = {};            // as last sent: depressed, latched, locked, group
  std::int64_t repeat_interval_ = 40'000'000;  // 25 a second until the compositor says
  std::int64_t repeat_delay_ = 400'000'000;
  std::optional<std::uint32_t> repeating_;  // the xkb keycode held
  std::int64_t next_repeat_ = 0;
};

}  // namespace osmindel::wayland
