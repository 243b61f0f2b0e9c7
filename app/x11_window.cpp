/*
 * Reaches past SDL to the X11 window beneath it, for hints, density, focus, button events and a
 * lost connection. The functions given an SDL window first get its Display and Window through
 * X11Info and have a fallback when the window is not an X11 one. The Display is SDL's own
 * connection, so nothing here closes it. Button events take another route: SDL hands over the raw
 * XEvent inside an SDL_SYSWMEVENT, and ButtonEventOf reads it there.
 */
#include "app/x11_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace osmindel::x11 {

namespace {

// The Motif hints every common window manager honours for decorations and functions.
struct MotifWmHints {
  // Xlib takes 32-bit property items as an array of C longs, even where a long has 64 bits, so
  // these fields must stay longs.
  unsigned long flags, functions, decorations;
  long input_mode;
  unsigned long status;
};
constexpr unsigned long kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
constexpr unsigned long kMwmFuncMove = 4;
constexpr unsigned long kMwmDecorBorder = 2, kMwmDecorTitle = 8;

bool X11Info(SDL_Window* window, SDL_SysWMinfo* info) {
  // SDL reads the version to learn which layout of the structure the caller expects, so it is
  // filled in before the call.
  SDL_VERSION(&info->version);
  return SDL_GetWindowWMInfo(window, info) == SDL_TRUE && info->subsystem == SDL_SYSWM_X11;
}

int OnLostConnection(Display*) {
  static const char kLine[] = "osmindel: lost the connection to the display\n";
  (void)!write(STDERR_FILENO, kLine, sizeof kLine - 1);
  // Leaves without exit handlers or destructors, which could call Xlib again on the dead
  // connection.
  _exit(1);
}

constexpr unsigned int kAllButtons = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;

}  // namespace

bool SetWindowManagerHints(SDL_Window* window, std::string* error) {
  SDL_SysWMinfo info;
  if (!X11Info(window, &info)) {
    *error = "no X11 window";
    return false;
  }
  Display* display = info.info.x11.display;
  const Window xwindow = info.info.x11.window;
  // The flags declare only functions and decorations valid, so the two trailing zeros carry no
  // request.
  MotifWmHints hints{kMwmHintsFunctions | kMwmHintsDecorations, kMwmFuncMove,
                     kMwmDecorBorder | kMwmDecorTitle, 0, 0};
  const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  XChangeProperty(display, xwindow, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&hints), 5);
  XClassHint class_hint{const_cast<char*>("osmindel"), const_cast<char*>("Osmindel")};
  XSetClassHint(display, xwindow, &class_hint);
  XFlush(display);
  return true;
}

int DesktopScale(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!X11Info(window, &info)) return 1;
  // The string belongs to the Display and is not freed here.
  const char* resources = XResourceManagerString(info.info.x11.display);
  if (resources == nullptr) return 1;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  char* type = nullptr;
  XrmValue value{};
  double dpi = 96;
  // value.addr points into the database, so the number is parsed before the database is destroyed.
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) == True && value.addr != nullptr)
    dpi = std::strtod(value.addr, nullptr);
  XrmDestroyDatabase(database);
  constexpr double kStandardDpi = 96, kFirstScaledDpi = 144, kLargestScale = 8;
  // Text that is no number parses as 0 and ends here too, giving scale 1.
  if (!(dpi >= kFirstScaledDpi)) return 1;
  return static_cast<int>(std::lround(std::fmin(dpi / kStandardDpi, kLargestScale)));
}

void AskForInputFocus(SDL_Window* window) {
  SDL_SysWMinfo info;
  if (!X11Info(window, &info)) return;
  // The server answers with a BadMatch error if the window is not viewable yet.
  XSetInputFocus(info.info.x11.display, info.info.x11.window, RevertToParent, CurrentTime);
  XFlush(info.info.x11.display);
}

bool IsButtonEvent(const SDL_Event& event) {
  // The type is tested first because `syswm` is valid only for this kind of event.
  if (event.type != SDL_SYSWMEVENT || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
  const int type = event.syswm.msg->msg.x11.event.type;
  return type == ButtonPress || type == ButtonRelease;
}

std::optional<ButtonEvent> ButtonEventOf(const SDL_Event& event) {
  if (!IsButtonEvent(event)) return std::nullopt;
  const XEvent& x = event.syswm.msg->msg.x11.event;
  const int button = static_cast<int>(x.xbutton.button);
  // The state is the one before the event: it still names the button being released.
  const unsigned int this_button = button >= 1 && button <= 5 ? (Button1Mask << (button - 1)) : 0;
  // Releasing button 1 while 3 is down arrives with both bits set; dropping button 1's own leaves
  // button 3's, so the result is true.
  const bool still_held = (x.xbutton.state & kAllButtons & ~this_button) != 0;
  return ButtonEvent{x.type == ButtonPress, x.xbutton.x, x.xbutton.y, button, still_held,
                     static_cast<std::uint32_t>(x.xbutton.time)};
}

void ExitOnLostConnection() { XSetIOErrorHandler(OnLostConnection); }

}  // namespace osmindel::x11
