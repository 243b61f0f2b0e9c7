// Starting the program reads its command line and picks the display system: Wayland
// when WAYLAND_DISPLAY names a compositor that answers, X11 otherwise, or the one that
// --backend names. The window's first activation starts the animation, which ends only
// through Escape, a double click or a close request.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "platform/display_systems.h"
#ifdef OSMINDEL_X11_ON_DEMAND
#include "platform/x11_on_demand.h"
#endif

int main(int argc, char** argv) {
  // Whatever runs short of memory, the one line and status 1 rather than an abort.
  std::set_new_handler([] {
    std::fputs("osmindel: out of memory\n", stderr);
    std::_Exit(1);
  });
  const osmindel::CommandLine command_line =
      osmindel::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!command_line.run) {
    // The help or the version is the whole answer: one that cannot be written is a failure.
    if (std::fputs(command_line.out.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
      std::fprintf(stderr, "osmindel: cannot write to standard output: %s\n", std::strerror(errno));
      return 1;
    }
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
