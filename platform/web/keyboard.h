// What a browser's keydown gives the program: the character code KeyPress gets, from the
// event's `key` (the character the user's layout types) and `code` (the physical key,
// for the keypad), and whether the page's own action for the key is kept from it. The
// web toolkit calls these for every keydown.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace osmindel::web {

struct WebKey {
  std::string_view key;   // KeyboardEvent.key
  std::string_view code;  // KeyboardEvent.code
  bool control = false, alt = false, meta = false;
};

// The code for KeyPress, or none for a key that types no character (Shift, F1, the arrows)
// and for any key held with Control, Alt or Meta but Ctrl+[: those are the browser's
// (zoom, find, tab switching). Escape and Ctrl+[ give 27; the keypad's + - * / . give
// their characters with Num Lock off too.
std::optional<std::int16_t> KeyPressCodeFor(const WebKey& key);

// Whether the browser's default action (scrolling on the space bar, a quick find on "/")
// is stopped for a key KeyPressCodeFor gave `code`: for Escape and the program's own keys.
// A key held with Alt or Meta gives no code, nor one held with Control but as Escape.
bool KeepFromPage(std::int16_t code);

}  // namespace osmindel::web
