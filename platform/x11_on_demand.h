// Loads the X11 libraries when the program runs on X11, so that on Wayland it loads none
// of them; the start-up calls it before the X11 layer's first call. Built where the
// stubs it fills can be made (x86-64); elsewhere the program links X11 as usual.
#pragma once

namespace osmindel {

// Loads libX11 and libXext and points every stub at its function; a failure prints one
// line and exits with status 1.
void LoadX11();

}  // namespace osmindel
