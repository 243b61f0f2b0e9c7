// Starting the program reads its command line and picks the display system: Wayland
// when WAYLAND_DISPLAY names a compositor that answers, X11 otherwise, or the one that
// --backend names. The window's first activation starts the animation, which ends only
// through Escape, a double click or a close request.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/display_systems.h"
#ifdef OSMINDEL_X11_ON_DEMAND
#include "platform/x11_on_demand.h"
#endif

int main(int argc, char** argv) {
  const osmindel::CommandLine command_line =
      osmindel::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!command_line.run) {
    std::fputs(command_line.out.c_str(), stdout);
    std::fputs(command_line.err.c_str(), stderr);
    return command_line.exit_status;
  }
  using osmindel::Backend;
  if (command_line.backend == Backend::kWayland) osmindel::RunOnWayland(command_line.scale, true);
  if (command_line.backend == Backend::kAuto) {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && *wayland != '\0') osmindel::RunOnWayland(command_line.scale, false);
  }
#ifdef OSMINDEL_X11_ON_DEMAND
  osmindel::LoadX11();
#endif
  osmindel::RunOnX11(command_line.scale);
}
