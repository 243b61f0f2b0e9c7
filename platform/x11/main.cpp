// Starting the program reads its command line, then creates and shows the window; the
// window's first activation starts the animation, which ends only through Escape, a
// double click or a close request.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/form1.h"
#include "frames/frames.h"
#include "platform/x11/x11_toolkit.h"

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
  osmindel::X11Toolkit toolkit(osmindel::frames::DrawAllFrames(), command_line.scale);
  osmindel::Form1 form(toolkit);
  toolkit.RunUntilActivated(form);
}
