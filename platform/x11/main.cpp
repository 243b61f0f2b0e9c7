// Starting the program reads its command line, then creates and shows the window; the
// window's first activation starts the animation, which ends only through Escape, a
// double click or a close request.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/form1.h"
#include "frames/frames.h"
#include "platform/x11/x11_toolkit.h"

int main(int argc, char** argv) {
  const osmindel::CommandLine command_line =
      osmindel::ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  if (!command_line.run) {
    std::fputs(command_line.out.c_str(), stdout);
    std::fputs(command_line.err.c_str(), stderr);
    return command_line.exit_status;
  }
  osmindel::X11Toolkit toolkit(osmindel::frames::DrawAllFrames(), command_line.scale);
  osmindel::Form1 form(toolkit);
  toolkit.RunUntilActivated(form);
}
