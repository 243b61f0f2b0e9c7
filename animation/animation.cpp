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
  for (;;) {
    Turn();
    while (TurnChangesNothing()) SleepUntilInput();
  }
}

void Animation::StartUp() {
  pic_[0] = toolkit_.ImagePicture(1);
  toolkit_.ShowPicture(pic_[0]);
  for (int i = 1; i < kFrameTableSize; ++i) {
    pic_[i] = toolkit_.ImagePicture(i + 1);
    toolkit_.YieldToEvents();
  }
  // Only now, after the last yield, so that these win over whatever input set meanwhile.
  state_.n = start_stopped_ ? command::kIdle : command::kRunning;
  state_.k = kStartUpPace;
  state_.hl = 0;
}

bool Animation::TurnChangesNothing() const {
  return state_.n == 0 && state_.m != 1 && FrameIndex(state_) == shown_index_;
}

void Animation::Turn() {
  AdvancePosition(state_);
  shown_index_ = FrameIndex(state_);
  toolkit_.ShowPicture(pic_.at(shown_index_));  // at(): an index outside 0..35 is fatal
  Delay();
}

namespace {
constexpr std::int64_t kMaxNanos = std::numeric_limits<std::int64_t>::max();
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) { return b > kMaxNanos - a ? kMaxNanos : a + b; }
}  // namespace

std::int64_t Animation::PauseNanos() const {
  const std::int64_t steps = CountingSteps(state_.k);
  return steps > kMaxNanos / kNanosPerCountingStep ? kMaxNanos : steps * kNanosPerCountingStep;
}

void Animation::Delay() {
  const std::int64_t pause = PauseNanos();
  if (pause > 0) {
    pause_end_ = SaturatingAdd(toolkit_.NowNanos(), pause);
    toolkit_.WaitUntil(pause_end_);
  }
  toolkit_.YieldToEvents();
}

void Animation::SleepUntilInput() {
  toolkit_.WaitForEvent();
  const std::int64_t pause = PauseNanos();
  if (pause > 0) {
    // The skipped turns' pauses end at pause_end_ + j × pause; the first such end at or
    // after the event is where its yield would have come.
    const std::int64_t woke = toolkit_.NowNanos();
    if (woke > pause_end_) {
      const std::int64_t elapsed = woke - pause_end_;
      const std::int64_t pauses = elapsed / pause + (elapsed % pause != 0 ? 1 : 0);
      pause_end_ = pauses > kMaxNanos / pause ? kMaxNanos : SaturatingAdd(pause_end_, pauses * pause);
    }
    toolkit_.WaitUntil(pause_end_);
  }
  toolkit_.YieldToEvents();
}

}  // namespace osmindel
