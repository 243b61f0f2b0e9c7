// The Wayland start: connects, creates and shows the window; its first activation starts
// the animation.
#include <wayland-client.h>

#include "app/form1.h"
#include "platform/drawn_frames.h"
#include "platform/display_systems.h"
#include "platform/wayland/wayland_toolkit.h"

namespace osmindel {

bool RunOnWayland(int scale, bool required) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr && !required) return false;
  WaylandToolkit toolkit(kDrawnFrames, scale, display);  // reports a failure itself
  Form1 form(toolkit);
  toolkit.RunUntilActivated(form);
}

}  // namespace osmindel
