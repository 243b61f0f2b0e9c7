#include "platform/web/keyboard.h"

#include <array>
#include <utility>

#include "app/window_rules.h"
#include "input/input.h"

namespace osmindel::web {

namespace {

// The one code point of a UTF-8 string, or none when it holds more (or is not UTF-8).
std::optional<char32_t> SingleCodePoint(std::string_view text) {
  const std::vector<char32_t> codes = CodePoints(text);
  if (codes.size() != 1) return std::nullopt;
  return codes[0];
}

// Keys whose `key` is a name: those that type a control character, and the keypad's keys
// with Num Lock off, which the desktop program reads at their Num Lock level.
constexpr std::array<std::pair<std::string_view, char32_t>, 4> kNamedKeys{
    {{"Escape", 27}, {"Enter", 13}, {"Tab", 9}, {"Backspace", 8}}};
constexpr std::array<std::pair<std::string_view, char32_t>, 15> kKeypad{{{"NumpadAdd", '+'},
                                                                         {"NumpadSubtract", '-'},
                                                                         {"NumpadMultiply", '*'},
                                                                         {"NumpadDivide", '/'},
                                                                         {"NumpadDecimal", '.'},
                                                                         {"Numpad0", '0'},
                                                                         {"Numpad1", '1'},
                                                                         {"Numpad2", '2'},
                                                                         {"Numpad3", '3'},
                                                                         {"Numpad4", '4'},
                                                                         {"Numpad5", '5'},
                                                                         {"Numpad6", '6'},
                                                                         {"Numpad7", '7'},
                                                                         {"Numpad8", '8'},
                                                                         {"Numpad9", '9'}}};

// The code for the character the key types, Control or not.
std::optional<std::int16_t> TypedCode(const WebKey& key) {
  if (const std::optional<char32_t> typed = SingleCodePoint(key.key)) return KeyPressCode(*typed, key.control);
  for (const auto& [name, typed] : kNamedKeys) {
    if (key.key == name) return KeyPressCode(typed, key.control);
  }
  for (const auto& [code, typed] : kKeypad) {
    if (key.code == code) return KeyPressCode(typed, key.control);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::int16_t> KeyPressCodeFor(const WebKey& key) {
  if (key.alt || key.meta) return std::nullopt;
  // Ctrl+[ is Escape; Ctrl+Escape (and Ctrl+Shift+Escape) stay the browser's.
  if (key.control && key.key != "[") return std::nullopt;
  return TypedCode(key);
}

bool KeepFromPage(std::int16_t code) {
  if (code == input::kEscape) return true;
  constexpr std::string_view kProgramKeys = "+-*/,. ";
  return code > 0 && code < 128 && kProgramKeys.find(static_cast<char>(code)) != std::string_view::npos;
}

}  // namespace osmindel::web
