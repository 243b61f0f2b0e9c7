#include "animation/animation.h"

#include <algorithm>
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

namespace {
constexpr std::int64_t kMaxNanos = std::numeric_limits<std::int64_t>::max();
std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) { return b > kMaxNanos - a ? kMaxNanos : a + b; }

// A turn this slow is presented every time, even on a screen slower than 50 Hz: the
// start-up's quarter second and the mouse mode's 20 ms.
constexpr std::int64_t kEveryTurnPresented = 20'000'000;
// The longest a sleep waits past a due turn for a refresh that may never come (a hidden
// window's compositor sends none).
constexpr std::int64_t kLongestDeferral = 100'000'000;
// Turns this far behind the clock (a stopped process, a suspended machine) are given up:
// the pace goes on from now.
constexpr std::int64_t kMostBehind = 250'000'000;
}  // namespace

void TimerLateness::Woke(std::int64_t asked, std::int64_t now) {
  const std::int64_t late = now - asked;
  if (late >= 0 && late < most_) lateness_ += (late - lateness_) / 8;
}

Animation::Animation(Toolkit& toolkit, WindowEvents& handlers)
    : toolkit_(toolkit), handlers_(handlers), lateness_(toolkit.MostTimerLateness()) {}

void Animation::Arrived(HeldEvent event) {
  if (!started_) return Deliver(event);
  event.arrived = toolkit_.NowNanos();
  held_.push_back(event);
}

void Animation::Deliver(const HeldEvent& e) {
  switch (e.kind) {
    case HeldEvent::kKey: handlers_.KeyPress(e.a); break;
    case HeldEvent::kClick: handlers_.Click(); break;
    case HeldEvent::kDblClick: handlers_.DblClick(); break;
    case HeldEvent::kMove: handlers_.MouseMove(e.a, e.b, e.x, e.y); break;
  }
}

void Animation::DeliverHeld(std::int64_t time) {
  // A handler may end the process, never yield: nothing is added meanwhile but by the
  // layer, behind these.
  while (Holding() && held_.front().arrived <= time) {
    const HeldEvent event = held_.front();
    held_.pop_front();
    Deliver(event);
  }
}

void Animation::Activate() {
  if (started_) return;  // later activations (a click elsewhere and back) are nothing
  Run();
}

void Animation::Run() {
  StartUp();
  for (;;) {
    MakeAlikeTurns();
    Turn();
    while (TurnChangesNothing()) SleepUntilInput();
  }
}

void Animation::StartUp() {
  started_ = true;
  pic_[0] = toolkit_.ImagePicture(1);
  chosen_ = presented_ = 0;
  toolkit_.ShowPicture(pic_[0]);
  for (int i = 1; i < kFrameTableSize; ++i) {
    pic_[i] = toolkit_.ImagePicture(i + 1);
    toolkit_.TakeEvents();
    HandOverHeld();
  }
  // Only now, after the last yield, so that these win over whatever input set meanwhile.
  state_.n = start_stopped_ ? command::kIdle : command::kRunning;
  state_.k = kStartUpPace;
  state_.hl = 0;
  clock_ = now_ = toolkit_.NowNanos();
}

bool Animation::TurnChangesNothing() const { return state_.n == 0 && state_.m != 1 && FrameIndex(state_) == chosen_; }

void Animation::Turn() {
  AdvancePosition(state_);
  const int index = FrameIndex(state_);
  (void)pic_.at(index);  // an index outside 0..35 is fatal
  chosen_ = index;
  ++turns_;
  Delay();
}

void Animation::MakeAlikeTurns() {
  // A waiting command makes its turn unlike the others.
  if (state_.n != command::kIdle && state_.n != command::kRunning) return;
  const std::int64_t pause = PauseNanos();
  if (pause == 0) return;
  std::int64_t alike = (now_ - clock_) / pause;
  // Not the turn whose yield hands a held event over, nor any after it.
  if (Holding()) alike = std::min(alike, (held_.front().arrived - clock_ - 1) / pause);
  if (alike <= 0) return;
  // Running or idle, a turn moves l by the same step every time and changes nothing else;
  // the turn that follows these chooses the picture.
  AnimationState after_one = state_;
  AdvancePosition(after_one);
  const int step = (after_one.l - state_.l + kPositions) % kPositions;
  state_.l = static_cast<std::int16_t>((state_.l + step * alike) % kPositions);
  turns_ += alike;
  clock_ += alike * pause;
}

std::int64_t Animation::PauseNanos() const {
  const std::int64_t steps = CountingSteps(state_.k);
  return steps > kMaxNanos / kNanosPerCountingStep ? kMaxNanos : steps * kNanosPerCountingStep;
}

void Animation::Delay() {
  const std::int64_t pause = PauseNanos();
  std::int64_t due = SaturatingAdd(clock_, pause);
  // The turns due by the last look at the clock cost nothing more: a batch of them runs
  // until one falls due later. A turn with no pause takes the time it takes.
  if (due > now_ || pause == 0) due = Reach(due, pause);
  clock_ = due;
  Yield(due);
}

void Animation::Present(std::int64_t pause) {
  if (chosen_ == presented_) return;
  if (pause < kEveryTurnPresented && now_ < toolkit_.NextRefresh()) return;
  presented_ = chosen_;
  toolkit_.ShowPicture(pic_[presented_]);
}

std::int64_t Animation::Reach(std::int64_t due, std::int64_t pause) {
  now_ = toolkit_.NowNanos();
  if (pause == 0) {
    // No pause: the turn is now, and looks at what has come, as each yield of a turn
    // with a pause does once it is reached.
    Present(pause);
    toolkit_.TakeEvents();
    return std::max(due, now_);
  }
  for (;;) {
    if (due <= now_) return now_ - due > kMostBehind ? now_ : due;
    Present(pause);
    // Until the turn; but with no event waiting for it, the turns that fall due before
    // the screen can take another picture wait for the refresh and run one after another
    // then, and a picture the screen could not take yet is presented then.
    std::int64_t wake = due;
    if (!Holding()) {
      const bool owed = chosen_ != presented_;
      const std::int64_t refresh = toolkit_.NextRefresh();
      wake = owed ? refresh : std::max(due, refresh);
      wake = std::min(wake, std::max(due, SaturatingAdd(now_, kLongestDeferral)));
    }
    const std::int64_t asked = lateness_.Asked(wake);
    if (asked > now_) {
      const bool ran_out = toolkit_.Sleep(asked);
      now_ = toolkit_.NowNanos();
      if (!ran_out) {
        toolkit_.TakeEvents();  // what arrived belongs to the turn due at or after now
        continue;
      }
      lateness_.Woke(asked, now_);
    }
    // The timer's wake stands for the time it was asked for.
    now_ = std::max(now_, wake);
    toolkit_.TakeEvents();
  }
}

void Animation::SleepUntilInput() {
  const std::int64_t pause = PauseNanos();
  while (!Holding()) {
    Present(pause);
    toolkit_.Sleep(chosen_ != presented_ ? toolkit_.NextRefresh() : Toolkit::kNever);
    now_ = toolkit_.NowNanos();
    toolkit_.TakeEvents();
  }
  // The skipped turns' pauses end at clock_ + j × pause; the first such end at or after
  // the event is where its yield would have come.
  const std::int64_t arrived = held_.front().arrived;
  std::int64_t due = clock_;
  if (arrived > clock_) {
    if (pause == 0) {
      due = arrived;
    } else {
      const std::int64_t elapsed = arrived - clock_;
      const std::int64_t pauses = elapsed / pause + (elapsed % pause != 0 ? 1 : 0);
      due = pauses > kMaxNanos / pause ? kMaxNanos : SaturatingAdd(clock_, pauses * pause);
    }
  }
  if (due > now_) due = Reach(due, pause);
  clock_ = due;
  Yield(due);
}

}  // namespace osmindel
