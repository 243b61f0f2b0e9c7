#include "platform/x11/keyboard.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/window_rules.h"

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace osmindel::x11 {

namespace {

// The command codes of the UTF-8 text a key typed.
void AppendCodePoints(const char* text, int length, std::vector<std::int16_t>* codes) {
  for (const char32_t code : CodePoints(std::string_view(text, static_cast<std::size_t>(length))))
    if (const std::optional<std::int16_t> key = KeyPressCode(code)) codes->push_back(*key);
}

unsigned int ModifierOf(Display* display, KeySym keysym) {
  const KeyCode code = XKeysymToKeycode(display, keysym);
  if (code == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  unsigned int mask = 0;
  for (int modifier = 0; modifier < 8 && mask == 0; ++modifier)
    for (int i = 0; i < map->max_keypermod; ++i)
      if (map->modifiermap[modifier * map->max_keypermod + i] == code) mask = 1u << modifier;
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

namespace {
bool ServerNamed() {
  const char* modifiers = std::getenv("XMODIFIERS");
  return modifiers != nullptr && std::strstr(modifiers, "@im=") != nullptr &&
         std::strstr(modifiers, "@im=none") == nullptr;
}
}  // namespace

Keyboard::Keyboard(Display* display, ::Window window)
    : display_(display), window_(window), server_named_(ServerNamed()) {}

void Keyboard::OpenInputMethod() {
  // The user's locale decides what the input method composes; where Xlib does not know
  // it, the C locale still gives a working method.
  opened_ = true;
  if (std::setlocale(LC_CTYPE, "") == nullptr || !XSupportsLocale()) std::setlocale(LC_CTYPE, "C");
  if (XSetLocaleModifiers("") != nullptr && TakeMethod()) return;
  // XMODIFIERS may name a method whose server is not running: the built-in one then.
  if (XSetLocaleModifiers("@im=none") != nullptr) TakeMethod();
}

bool Keyboard::TakeMethod() {
  method_ = XOpenIM(display_, nullptr, nullptr, nullptr);
  if (method_ == nullptr) return false;
  context_ = XCreateIC(method_, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window_,
                       XNFocusWindow, window_, nullptr);
  if (context_ == nullptr) {
    XCloseIM(method_);
    method_ = nullptr;
    return false;
  }
  // The method's server may end or restart at any time: its context is then void.
  XIMCallback gone{reinterpret_cast<XPointer>(this), &Keyboard::OnMethodGone};
  XSetIMValues(method_, XNDestroyCallback, &gone, nullptr);
  XSetICFocus(context_);
  return true;
}

void Keyboard::OnMethodGone(XIM, XPointer self, XPointer) {
  // Xlib has already freed the method and its contexts: only forget them. Keys go through
  // the plain lookup until the server is back.
  auto* keyboard = reinterpret_cast<Keyboard*>(self);
  keyboard->context_ = nullptr;
  keyboard->method_ = nullptr;
  if (!keyboard->waiting_for_method_)
    keyboard->waiting_for_method_ = XRegisterIMInstantiateCallback(keyboard->display_, nullptr, nullptr, nullptr,
                                                                   &Keyboard::OnMethodBack, self) == True;
}

void Keyboard::OnMethodBack(Display* display, XPointer self, XPointer) {
  auto* keyboard = reinterpret_cast<Keyboard*>(self);
  if (keyboard->method_ != nullptr || !keyboard->TakeMethod()) return;
  XUnregisterIMInstantiateCallback(display, nullptr, nullptr, nullptr, &Keyboard::OnMethodBack, self);
  keyboard->waiting_for_method_ = false;
}

Keyboard::~Keyboard() {
  if (waiting_for_method_)
    XUnregisterIMInstantiateCallback(display_, nullptr, nullptr, nullptr, &Keyboard::OnMethodBack,
                                     reinterpret_cast<XPointer>(this));
  if (context_ != nullptr) XDestroyIC(context_);
  if (method_ != nullptr) XCloseIM(method_);
}

bool Keyboard::NeedsInputMethod(XKeyEvent& event) const {
  // An input method server the user runs (XMODIFIERS names it) sees every key.
  if (server_named_) return true;
  // Otherwise the built-in method is needed for what the plain lookup cannot type: a
  // compose sequence, a dead key, a character beyond Latin-1 with a keysym of its own.
  char text[8];
  KeySym keysym = NoSymbol;
  const int length = XLookupString(&event, text, sizeof text, &keysym, nullptr);
  constexpr KeySym kFirstDeadKey = 0xfe50, kLastDeadKey = 0xfe8f, kFirstFunctionKeysym = 0xfe00;
  constexpr KeySym kFirstUnicodeKeysym = 0x1000000, kLastUnicodeKeysym = 0x110ffff;
  return keysym == XK_Multi_key || (keysym >= kFirstDeadKey && keysym <= kLastDeadKey) ||
         (length == 0 && keysym > 0xff && keysym < kFirstFunctionKeysym) ||
         (length == 0 && keysym >= kFirstUnicodeKeysym + 0x100 && keysym <= kLastUnicodeKeysym);
}

bool Keyboard::Filter(XEvent& event) {
  // The method's tables take more than a megabyte, so it opens with the first key that
  // needs it, not at start-up; that key is filtered all the same.
  if (!opened_ && event.type == KeyPress && NeedsInputMethod(event.xkey)) OpenInputMethod();
  // While waiting for a method's server to come back, its announcement on the root window
  // reaches Xlib only through the filter too.
  return (context_ != nullptr || waiting_for_method_) && XFilterEvent(&event, None) == True;
}

std::vector<std::int16_t> Keyboard::Characters(XKeyEvent& event) {
  std::vector<std::int16_t> codes;
  char text[64];
  KeySym keysym = NoSymbol;
  int length = 0;
  if (context_ != nullptr) {
    Status status = 0;
    length = Xutf8LookupString(context_, &event, text, sizeof text, &keysym, &status);
    if (status == XBufferOverflow) {
      std::string longer(static_cast<std::size_t>(length), '\0');
      length = Xutf8LookupString(context_, &event, longer.data(), length, &keysym, &status);
      AppendCodePoints(longer.data(), length, &codes);
      return codes;
    }
    if (status != XLookupChars && status != XLookupBoth) length = 0;
  } else {
    // Without a method the lookup gives the locale's own text: Latin-1, the first 256
    // code points, until a method set a UTF-8 locale.
    length = XLookupString(&event, text, sizeof text, &keysym, nullptr);
    if (MB_CUR_MAX == 1) {
      for (int i = 0; i < length; ++i) codes.push_back(static_cast<unsigned char>(text[i]));
      length = 0;
    }
  }
  if (length > 0) AppendCodePoints(text, length, &codes);
  if (!codes.empty()) return codes;
  if (!num_lock_known_) {
    num_lock_ = ModifierOf(display_, XK_Num_Lock);  // asked of the server once, when needed
    num_lock_known_ = true;
  }
  if (num_lock_ == 0 || (event.state & num_lock_) != 0) return codes;

  // A keypad key types its character with Num Lock off too: "." is Delete then.
  const KeySym with_num_lock = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(event.keycode), 0, 1);
  if (!IsKeypadKey(with_num_lock)) return codes;
  XKeyEvent numbered = event;
  numbered.state |= num_lock_;
  length = XLookupString(&numbered, text, sizeof text, nullptr, nullptr);
  for (int i = 0; i < length; ++i) codes.push_back(static_cast<unsigned char>(text[i]));
  return codes;
}

}  // namespace osmindel::x11
