#include "platform/win32/keyboard.h"

#include "app/window_rules.h"

namespace osmindel::win32 {

namespace {

constexpr LPARAM kExtendedKey = 1 << 24;

// The keypad key that, with Num Lock off, sends `key` without the extended flag: the
// dedicated navigation keys send the same virtual keys with it.
UINT NumLockKey(WPARAM key) {
  switch (key) {
    case VK_INSERT: return VK_NUMPAD0;
    case VK_END: return VK_NUMPAD1;
    case VK_DOWN: return VK_NUMPAD2;
    case VK_NEXT: return VK_NUMPAD3;
    case VK_LEFT: return VK_NUMPAD4;
    case VK_CLEAR: return VK_NUMPAD5;
    case VK_RIGHT: return VK_NUMPAD6;
    case VK_HOME: return VK_NUMPAD7;
    case VK_UP: return VK_NUMPAD8;
    case VK_PRIOR: return VK_NUMPAD9;
    case VK_DELETE: return VK_DECIMAL;
    default: return 0;
  }
}

bool Down(int key) { return GetKeyState(key) < 0; }

}  // namespace

std::optional<std::int16_t> Keyboard::Typed(char32_t character) const {
  // Ctrl+[ already types 27 on Windows; AltGr is Control and Alt together, not Control.
  return KeyPressCode(character, Down(VK_CONTROL) && !Down(VK_MENU));
}

Keyboard::Result Keyboard::Translate(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CHAR:
    case WM_SYSCHAR: {
      // One UTF-16 unit per message. Alt+key (WM_SYSCHAR) types its character as it does
      // elsewhere; passed on, it would only beep, the window having no menu.
      const auto unit = static_cast<wchar_t>(wparam);
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        high_surrogate_ = unit;
        return {true, std::nullopt};
      }
      char32_t character = unit;
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (high_surrogate_ == 0) return {true, std::nullopt};
        character = 0x10000 + ((static_cast<char32_t>(high_surrogate_) - 0xD800) << 10) + (unit - 0xDC00);
      }
      high_surrogate_ = 0;
      return {true, Typed(character)};
    }
    case WM_KEYDOWN: {
      // With Num Lock off the keypad sends navigation keys and types nothing; it types its
      // Num Lock character here ("." steps forward), as on the other desktops.
      const UINT keypad = (lparam & kExtendedKey) == 0 ? NumLockKey(wparam) : 0;
      if (keypad == 0 || (GetKeyState(VK_NUMLOCK) & 1) != 0) return {};
      BYTE state[256] = {};  // no modifiers, Num Lock on: the layout's own keypad character
      state[VK_NUMLOCK] = 1;
      wchar_t typed[4];
      const UINT scan = (static_cast<UINT>(lparam) >> 16) & 0xFF;
      const int count = ToUnicode(keypad, scan, state, typed, 4, 1 << 2);  // 4: keeps dead keys
      if (count == 1) return {false, Typed(typed[0])};
      // A layout that maps no character there: the keypad's plain one.
      return {false, Typed(keypad == VK_DECIMAL ? U'.' : static_cast<char32_t>(U'0' + (keypad - VK_NUMPAD0)))};
    }
    default: return {};
  }
}

}  // namespace osmindel::win32
