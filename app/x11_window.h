// The little the program needs of X11 directly, beside SDL: the window's decorations and
// functions (no close box, no minimise or maximise), the input focus, the pointer buttons
// with the server's own times, and a one-line exit when the display goes away.
// The only place that includes Xlib (whose macros clash with other headers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct SDL_Window;
union SDL_Event;

namespace osmindel::x11 {

// A press or release of a pointer button, with the server's own time: SDL's events carry
// only the time the program read them, and double clicks must not depend on that.
struct ButtonEvent {
  bool press;               // else a release
  int x, y;                 // client pixels; anywhere while a button is held
  int button;               // 1 primary, 2 middle, 3 secondary, 4 and up the wheel
  bool buttons_still_held;  // release: another button stays down
  std::uint32_t time;       // the server's milliseconds
};

// Border and title only, move as the one function, and the window class. Call once the
// window surface exists (creating it may replace the X window) and before showing it.
// On failure returns false with the reason in `error`.
bool SetWindowManagerHints(SDL_Window* window, std::string* error);

// Screen pixels per picture pixel: the whole number nearest to the desktop's density
// (Xft.dpi) / 96 from 144 dpi on, else 1.
int DesktopScale(SDL_Window* window);

// Asks for the input focus, as a start-up window gets it; the window must be mapped.
void AskForInputFocus(SDL_Window* window);

// The button event that an SDL_SYSWMEVENT carries, if it carries one.
std::optional<ButtonEvent> ButtonEventOf(const SDL_Event& event);
bool IsButtonEvent(const SDL_Event& event);

// A lost connection to the display prints one line and ends the process with status 1.
void ExitOnLostConnection();

}  // namespace osmindel::x11
