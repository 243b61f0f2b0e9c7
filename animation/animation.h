// The animation state shared by the loop and the input handlers, and the loop itself:
// start-up, one turn, and `delay`, the pacing pause followed by the one yield. The window
// object (app/form1.h) owns an Animation and runs it when it is first activated.
#pragma once

#include <array>
#include <cstdint>

#include "animation/toolkit.h"

namespace osmindel {

// Codes held in `n`: the run code (1 running, 0 idle) or a command for the next turn.
namespace command {
constexpr std::int16_t kIdle = 0;
constexpr std::int16_t kRunning = 1;
constexpr std::int16_t kRunBackwards = -1;
constexpr std::int16_t kRunForwards = 3;
constexpr std::int16_t kStopOrStepBack = -2;
constexpr std::int16_t kStopOrStepForward = 2;
}  // namespace command

constexpr int kPositions = 18;  // frame positions per frame set
constexpr int kFrameTableSize = 36;
constexpr double kStartUpPace = 1'000'000;
// One counting step of the pause: the start-up pace then shows a frame every 0.25 s.
constexpr std::int64_t kNanosPerCountingStep = 250;

// Every field starts at 0, which is how the loop and the handlers treat an unset value.
struct AnimationState {
  double k = 0;  // pacing count; holds 1,000,000, 80,000 and every 32-bit real exactly
  std::int16_t l = 0;   // frame position in the current set, 0..17
  std::int16_t n = 0;   // run code or waiting command (namespace command)
  std::int16_t m = 0;   // 1 while running backwards
  std::int16_t mm = 0;  // 1 while running forwards by command
  std::int16_t hl = 0;  // frame set on show
  std::int16_t nm = 0;  // 1 in mouse mode
  std::int16_t n1 = 0, mm1 = 0, m1 = 0;  // n, mm, m saved when mouse mode began
  float yyy = 0;  // pointer Y at the previous move in mouse mode
};

// The steps of one turn before the frame is shown: apply the waiting command, then the
// running step.
void AdvancePosition(AnimationState& s);

// The frame table index the loop shows: 18 × hl + l.
inline int FrameIndex(const AnimationState& s) { return kPositions * s.hl + s.l; }

// The number of counting steps `delay` makes for k: the whole numbers 0 .. k, none for a
// negative (or not-a-number) k; saturates far beyond any pause that could end.
std::int64_t CountingSteps(double k);

class Animation {
 public:
  explicit Animation(Toolkit& toolkit) : toolkit_(toolkit) {}

  AnimationState& state() { return state_; }
  // Makes the start-up leave the cycle stopped (n = 0) rather than running, so the first
  // turn shows frame 0 again and the loop waits for input: for a user who asks for no
  // motion until they start it. Call before Run.
  void StartStopped() { start_stopped_ = true; }
  const std::array<const Picture*, kFrameTableSize>& pic() const { return pic_; }

  // The Activate handler: start-up, then turns for ever. Returns only by an exception
  // thrown from inside the toolkit (tests end a run that way). While a turn would change
  // nothing, it sleeps until input instead (SleepUntilInput).
  // Whether the next turn would change nothing: no command waiting, not running (n = 0),
  // not running backwards (m = 0), and its frame already on show.
  bool TurnChangesNothing() const;
  [[noreturn]] void Run();

  // Fills the frame table with its 35 yields and sets the start values.
  void StartUp();
  // One loop turn: advance, show entry 18 × hl + l, delay.
  void Turn();
  // The pause of k + 1 counting steps, then exactly one yield.
  void Delay();
  // Stands for the turns that would change nothing: sleeps until an event is waiting,
  // waits on to where the pause of such a turn would end, then yields once, so that the
  // event is handled when it would have been and the pace goes on from there.
  void SleepUntilInput();

 private:
  // The pause for the current k, in nanoseconds (saturating).
  std::int64_t PauseNanos() const;

  Toolkit& toolkit_;
  std::int64_t pause_end_ = 0;  // where the last pause ended, on the toolkit's clock
  int shown_index_ = -1;        // the frame table index last shown
  bool start_stopped_ = false;
  AnimationState state_;
  std::array<const Picture*, kFrameTableSize> pic_{};
};

}  // namespace osmindel
