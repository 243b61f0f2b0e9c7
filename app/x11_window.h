// The little the program needs of X11 directly, beside SDL: the window's decorations and
// functions (no close box, no minimise or maximise), the input focus, the pointer events
// with the server's own times, and a one-line exit when the display goes away.
// The only place that includes Xlib (whose macros clash with other headers).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct SDL_Window;
union SDL_Event;

namespace osmindel::x11 {

struct PointerEvent {
  enum class Kind { kPress, kRelease, kMotion };
  Kind kind;
  int x, y;                   // client pixels; negative or beyond the window while grabbed
  int button;                 // press and release: 1 primary, 2 middle, 3 secondary, 4+ wheel
  bool buttons_still_held;    // release: another button stays down
  std::int16_t button_state;  // motion: buttons held, 1 primary, 2 secondary, 4 middle
  std::int16_t shift_state;   // motion: 1 shift, 2 control, 4 alt
  std::uint32_t time;         // the server's milliseconds
};

// Border and title only, move as the one function, and the window class. Call once the
// window surface exists (creating it may replace the X window) and before showing it.
// On failure returns false with the reason in `error`.
bool SetWindowManagerHints(SDL_Window* window, std::string* error);

// Asks for the input focus, as a start-up window gets it; the window must be mapped.
void AskForInputFocus(SDL_Window* window);

// The pointer event that an SDL_SYSWMEVENT carries, if it carries one.
std::optional<PointerEvent> PointerEventOf(const SDL_Event& event);

// Whether an SDL_SYSWMEVENT carries a pointer event worth queueing.
bool IsPointerEvent(const SDL_Event& event);

// A lost connection to the display prints one line and ends the process with status 1.
void ExitOnLostConnection();

}  // namespace osmindel::x11
