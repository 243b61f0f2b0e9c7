// The window program's command line, read the same way on every platform: the platform's
// main hands over its arguments and acts on the answer.
#pragma once

#include <string>
#include <vector>

namespace osmindel {

// The display system the Linux program uses: Wayland when a compositor answers, else
// X11 (kAuto), or the one --backend names.
enum class Backend { kAuto, kWayland, kX11 };

struct CommandLine {
  bool run = true;  // false: print `out`/`err` and exit with `exit_status`
  int exit_status = 0;
  std::string out, err;              // text for stdout and stderr
  int scale = 0;                     // --scale N, 1..8; 0: the desktop's density decides
  Backend backend = Backend::kAuto;  // --backend wayland|x11
};

// Whose help and options: Linux's, with its display systems, or Windows', which has none
// to choose (no --backend) and names none.
enum class HelpSystem { kLinux, kWindows };

// Reads osmindel's arguments (argv[1..]): --help, --version, --scale N (also --scale=N),
// --backend NAME (also --backend=NAME; wayland or x11; Linux only).
// They are read in order and the first that ends the program decides: --help or --version
// (status 0), or a usage error (an unknown option, an argument that is no option, a missing
// or bad N: one line naming it, with the usage, in `err`, status 2). A later --scale wins
// over an earlier one, and so does a later --backend.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments, HelpSystem system = HelpSystem::kLinux);

}  // namespace osmindel
