// The Linux program's clock: CLOCK_MONOTONIC in nanoseconds. Both display systems pace
// the loop by it, and the Wayland start times its wait for a first answer with it.
#pragma once

#include <time.h>

#include <cstdint>

namespace osmindel {

inline std::int64_t MonotonicNanos() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace osmindel
