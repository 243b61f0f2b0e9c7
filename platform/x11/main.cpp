// The X11 start: creates and shows the window; its first activation starts the animation.
#include "app/form1.h"
#include "frames/frames.h"
#include "platform/display_systems.h"
#include "platform/x11/x11_toolkit.h"

namespace osmindel {

void RunOnX11(int scale) {
  X11Toolkit toolkit(frames::DrawAllFrames(), scale);
  Form1 form(toolkit);
  toolkit.RunUntilActivated(form);
}

}  // namespace osmindel
