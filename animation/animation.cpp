#include "animation/animation.h"

#include <cmath>
#include <limits>

namespace osmindel {

void AdvancePosition(AnimationState& s) {
  // Each test reads what the tests before it in the same turn have left; "+ 17" is one
  // step back modulo 18 and keeps every left side of the remainder non-negative.
  if (s.n == command::kRunBackwards) {
    s.l = (s.l + 17) % kPositions;
    s.mm = 0;
    s.m = 1;
    s.n = command::kRunning;
  }
  if (s.n == command::kRunForwards) {
    s.l = (s.l + 1) % kPositions;
    s.m = 0;
    s.mm = 1;
    s.n = command::kRunning;
  }
  if (s.n == command::kStopOrStepBack) {
    s.l = (s.l + 17 + s.m + s.mm) % kPositions;
    s.mm = 0;
    s.m = 0;
    s.n = command::kIdle;
  }
  if (s.n == command::kStopOrStepForward) {
    s.l = (s.l + 1 - s.m - s.mm) % kPositions;
    s.mm = 0;
    s.m = 0;
    s.n = command::kIdle;
  }
  if (s.n != 0 && s.m == 0) s.l = (s.l + s.n) % kPositions;
  if (s.m == 1) s.l = (s.l + 17) % kPositions;
}

std::int64_t CountingSteps(double k) {
  if (!(k >= 0)) return 0;  // also not-a-number: the count's first test already fails
  // Beyond 2^62 steps the pause lasts for centuries; saturating keeps the sums defined.
  constexpr double kMaxSteps = 4.0e18;
  if (k >= kMaxSteps) return static_cast<std::int64_t>(kMaxSteps);
  return static_cast<std::int64_t>(std::floor(k)) + 1;
}

void Animation::Run() {
  StartUp();
  for (;;) Turn();
}

void Animation::StartUp() {
  pic_[0] = toolkit_.ImagePicture(1);
  toolkit_.ShowPicture(pic_[0]);
  for (int i = 1; i < kFrameTableSize; ++i) {
    pic_[i] = toolkit_.ImagePicture(i + 1);
    toolkit_.YieldToEvents();
  }
  // Only now, after the last yield, so that these win over whatever input set meanwhile.
  state_.n = command::kRunning;
  state_.k = kStartUpPace;
  state_.hl = 0;
}

void Animation::Turn() {
  AdvancePosition(state_);
  toolkit_.ShowPicture(pic_.at(FrameIndex(state_)));  // at(): an index outside 0..35 is fatal
  Delay();
}

void Animation::Delay() {
  const std::int64_t steps = CountingSteps(state_.k);
  if (steps > 0) {
    const std::int64_t start = toolkit_.NowNanos();
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t pause =
        steps > max / kNanosPerCountingStep ? max : steps * kNanosPerCountingStep;
    toolkit_.WaitUntil(pause > max - start ? max : start + pause);
  }
  toolkit_.YieldToEvents();
}

}  // namespace osmindel
