// The window program's command line, read the same way on every platform: the platform's
// main hands over its arguments and acts on the answer.
#pragma once

#include <string>
#include <vector>

namespace osmindel {

struct CommandLine {
  bool run = true;       // false: print `out`/`err` and exit with `exit_status`
  int exit_status = 0;
  std::string out, err;  // text for stdout and stderr
  int scale = 0;         // --scale N, 1..8; 0: the desktop's density decides
};

// Reads osmindel's arguments (argv[1..]): --help, --version, --scale N (also --scale=N).
// They are read in order and the first that ends the program decides: --help or --version
// (status 0), or a usage error (an unknown option, an argument that is no option, a missing
// or bad N: one line naming it, with the usage, in `err`, status 2). A later --scale wins
// over an earlier one.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

}  // namespace osmindel
