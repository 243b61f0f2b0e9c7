// The characters that key presses type, as the user's keyboard layout, compose sequences
// and input method make them: through an input context when one can be opened, else
// through the plain keysym lookup. An input method's server that goes away is let go and
// taken again when it comes back. The X11 toolkit owns one and feeds it every event.
#pragma once

#include <cstdint>
#include <vector>

#include <X11/Xlib.h>

namespace osmindel {

class Keyboard {
 public:
  Keyboard(Display* display, ::Window window);
  ~Keyboard();
  Keyboard(const Keyboard&) = delete;
  Keyboard& operator=(const Keyboard&) = delete;

  // Whether the input method took the event (part of a sequence): then it is not handled.
  bool Filter(XEvent& event);
  // The character codes a key press types, in order. Escape is 27; characters beyond
  // 16 bits are none of the command keys and are left out rather than wrapped onto one.
  std::vector<std::int16_t> Characters(XKeyEvent& event);

 private:
  bool NeedsInputMethod(XKeyEvent& event) const;
  void OpenInputMethod();
  // Opens the method and its input context; false when there is none to open.
  bool TakeMethod();
  static void OnMethodGone(XIM method, XPointer self, XPointer);
  static void OnMethodBack(Display* display, XPointer self, XPointer);

  Display* display_;
  ::Window window_;
  bool opened_ = false;
  const bool server_named_;  // XMODIFIERS names an input method server
  XIM method_ = nullptr;
  XIC context_ = nullptr;
  bool waiting_for_method_ = false;  // an instantiate callback is registered
  bool num_lock_known_ = false;
  unsigned int num_lock_ = 0;  // the modifier bit that Num_Lock sets
};

}  // namespace osmindel
