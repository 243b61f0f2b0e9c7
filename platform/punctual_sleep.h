// The pacing pause's sleep on Linux, for the X11 and Wayland layers: a timer wakes a
// process some tens of microseconds after the time asked for (more on a virtual machine),
// which at the faster paces lengthens every pause by a few per cent. The sleep asks for
// that much sooner, the lateness learned from the wakes so far, so that pauses end on
// time on average.
#pragma once

#include <time.h>

#include <cerrno>
#include <cstdint>

namespace osmindel {

class PunctualSleep {
 public:
  static std::int64_t Now() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
  }

  // The time to ask a timer for (a poll's timeout, say) that should wake at `deadline`.
  std::int64_t Asked(std::int64_t deadline) const { return deadline - lateness_; }

  // Sleeps until about `deadline` on the monotonic clock, and learns from the wake.
  void Until(std::int64_t deadline) {
    const std::int64_t asked = Asked(deadline);
    if (asked <= Now()) return;
    const timespec until{static_cast<time_t>(asked / 1'000'000'000), static_cast<long>(asked % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
    Woke(asked);
  }

  // Learns from a timer asked for `asked` that has just run out.
  void Woke(std::int64_t asked) {
    // A wake far later than usual (the processor taken by another process) teaches nothing.
    const std::int64_t late = Now() - asked;
    if (late >= 0 && late < kMostLateness) lateness_ += (late - lateness_) / 8;
  }

 private:
  static constexpr std::int64_t kMostLateness = 500'000;
  std::int64_t lateness_ = 0;
};

}  // namespace osmindel
