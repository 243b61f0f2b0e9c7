// The X11 start: creates and shows the window; its first activation starts the animation.
#include <iterator>

#include "app/form1.h"
#include "platform/display_systems.h"
#include "platform/drawn_frames.h"
#include "platform/x11/x11_toolkit.h"

namespace osmindel {

void RunOnX11(int scale) {
  x11::X11Toolkit toolkit({std::begin(kDrawnFrames), std::end(kDrawnFrames)}, scale);
  Form1 form(toolkit);
  toolkit.RunUntilActivated(form);
}

}  // namespace osmindel
