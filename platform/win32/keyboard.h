// The characters that keyboard messages to Picture1 type, as KeyPress codes: WM_CHAR's
// UTF-16 units joined into characters, Alt+key typing its character as on other
// desktops, and the keypad typing its Num Lock characters with Num Lock off. The Win32
// toolkit owns one and hands it every keyboard message.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/win32/windows_api.h"

namespace osmindel::win32 {

class Keyboard {
 public:
  struct Result {
    bool handled = false;              // the message is not passed on to the system
    std::optional<std::int16_t> code;  // what KeyPress gets, if anything
  };
  Result Translate(UINT message, WPARAM wparam, LPARAM lparam);

 private:
  std::optional<std::int16_t> Typed(char32_t character) const;

  wchar_t high_surrogate_ = 0;  // the first half of a character beyond 16 bits
};

}  // namespace osmindel::win32
