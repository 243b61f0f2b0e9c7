// The program under test started in a Wayland compositor, and what it has loaded: shared
// by the sway and the other compositors' tests.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/process/process.h"
#include "support/sway/sway_harness.h"

namespace osmindel::wayland_testing {

// The program with `arguments`, as the test user, in the compositor's `environment` and
// `extra` ("NAME=value" each); DISPLAY is unset so that nothing reaches an X server.
inline std::unique_ptr<test_support::Process> StartProgram(const std::vector<std::string>& environment,
                                                           const std::vector<std::string>& arguments = {},
                                                           const std::vector<std::string>& extra = {}) {
  std::vector<std::string> argv{OSMINDEL_EXE};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> env = environment;
  env.insert(env.end(), extra.begin(), extra.end());
  return std::make_unique<test_support::Process>(SwayServer::AsTestUser(argv), std::nullopt, env);
}

// Whether process `pid` has loaded a library whose name holds `name`.
inline bool Loaded(pid_t pid, const std::string& name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(name) != std::string::npos;
}

}  // namespace osmindel::wayland_testing
