// The Linux program's clock: CLOCK_MONOTONIC in nanoseconds. Both display systems pace
// the loop by it (and their waits for events by the time left), and the Wayland start
// times its wait for a first answer with it.
#pragma once

#include <time.h>

#include <cstdint>

namespace osmindel {

inline std::int64_t MonotonicNanos() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The time from now until `deadline` (on that clock) as a poll's timeout: zero once it
// has passed.
inline timespec TimeLeftUntil(std::int64_t deadline) {
  const std::int64_t now = MonotonicNanos();
  const std::int64_t left = deadline > now ? deadline - now : 0;
  return {static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
}

}  // namespace osmindel
