// A process under measurement: started and ended, and what /proc tells of it (its peak
// resident set and the shared libraries it has mapped). The driver and the Wayland
// figures use them.
#pragma once

#include <sys/types.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "support/process/process.h"

namespace osmindel::bench {

// A child process that `in_child` sets up and executes (it runs after the fork, and the
// child ends with status 127 if it returns); it and its group are killed and reaped when
// this goes, and none outlives a driver that dies (support/process).
class Process {
 public:
  explicit Process(const std::function<void()>& in_child) : pid_(test_support::StartChild(in_child)) {}
  ~Process() { test_support::EndChild(pid_); }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The peak resident set, in MiB.
inline double PeakResidentMiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return NAN;
}

// The shared libraries mapped into the process: distinct files named *.so*.
inline int SharedLibraries(pid_t pid) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::set<std::string> files;
  for (std::string line; std::getline(maps, line);) {
    const std::size_t path = line.find('/');
    if (path == std::string::npos) continue;
    const std::string file = line.substr(path);
    if (std::filesystem::path(file).filename().string().find(".so") != std::string::npos) files.insert(file);
  }
  return files.empty() ? -1 : static_cast<int>(files.size());
}

}  // namespace osmindel::bench
