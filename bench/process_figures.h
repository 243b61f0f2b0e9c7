// What /proc tells of a process under measurement: its peak resident set and the shared
// libraries it has mapped. The driver and the Wayland figures read them.
#pragma once

#include <sys/types.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace osmindel::bench {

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
