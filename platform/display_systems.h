// The display systems the Linux program runs on, each started by its own platform folder:
// the shared start-up (platform/main.cpp) reads the command line and calls one of them.
#pragma once

namespace osmindel {

// Opens the window on X11 and runs the animation; never returns (a failure prints one
// line and exits with status 1).
[[noreturn]] void RunOnX11(int scale);

// Connects to the Wayland compositor and runs the animation there. With `required` false
// (no --backend given), a compositor that cannot be reached gives false at once, so that
// X11 is used instead; otherwise the failure is one line and status 1.
bool RunOnWayland(int scale, bool required);

}  // namespace osmindel
