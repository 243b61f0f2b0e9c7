// The animation state shared by the loop and the input handlers, and the loop itself:
// start-up, one turn, `delay` (the pacing pause followed by the one yield), and the time
// it keeps: each turn at its exact time, the turns that fall due faster than the screen
// shows made one after another, the picture on show presented at most once a refresh,
// and the events that arrive held for the yield of their turn. The window object
// (app/form1.h) owns an Animation, hands it what the layer reports and runs it.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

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
  double k = 0;                          // pacing count; holds 1,000,000, 80,000 and every 32-bit real exactly
  std::int16_t l = 0;                    // frame position in the current set, 0..17
  std::int16_t n = 0;                    // run code or waiting command (namespace command)
  std::int16_t m = 0;                    // 1 while running backwards
  std::int16_t mm = 0;                   // 1 while running forwards by command
  std::int16_t hl = 0;                   // frame set on show
  std::int16_t nm = 0;                   // 1 in mouse mode
  std::int16_t n1 = 0, mm1 = 0, m1 = 0;  // n, mm, m saved when mouse mode began
  float yyy = 0;                         // pointer Y at the previous move in mouse mode
};

// The steps of one turn before the frame is shown: apply the waiting command, then the
// running step.
void AdvancePosition(AnimationState& s);

// The frame table index the loop shows: 18 × hl + l.
inline int FrameIndex(const AnimationState& s) { return kPositions * s.hl + s.l; }

// The number of counting steps `delay` makes for k: the whole numbers 0 .. k, none for a
// negative (or not-a-number) k; saturates far beyond any pause that could end.
std::int64_t CountingSteps(double k);

// The lateness of the toolkit's timer, learned from its wakes: a timer wakes a process some
// tens of microseconds after the time asked for, so the pause asks that much sooner.
class TimerLateness {
 public:
  // A wake later than `most` teaches nothing.
  explicit TimerLateness(std::int64_t most) : most_(most) {}
  // The time to ask the timer for, to wake at `wake`.
  std::int64_t Asked(std::int64_t wake) const { return wake - lateness_; }
  // Learns from a timer asked for `asked` that ran out, seen at `now`.
  void Woke(std::int64_t asked, std::int64_t now);
  std::int64_t nanos() const { return lateness_; }

 private:
  std::int64_t most_;
  std::int64_t lateness_ = 0;
};

// One of the five events, as a layer reported it, with the time it was read.
struct HeldEvent {
  enum Kind : std::int8_t { kKey, kClick, kDblClick, kMove } kind = kKey;
  std::int16_t a = 0, b = 0;  // the key's code; the move's button and shift
  float x = 0, y = 0;
  std::int64_t arrived = 0;
};

class Animation {
 public:
  // `handlers` get the five events, at once before the start-up, then in the yields.
  Animation(Toolkit& toolkit, WindowEvents& handlers);

  AnimationState& state() { return state_; }
  // Makes the start-up leave the cycle stopped (n = 0) rather than running, so the first
  // turn shows frame 0 again and the loop waits for input: for a user who asks for no
  // motion until they start it. Call before Run.
  void StartStopped() { start_stopped_ = true; }
  const std::array<const Picture*, kFrameTableSize>& pic() const { return pic_; }
  std::int64_t turns() const { return turns_; }  // turns made since the start-up
  const TimerLateness& lateness() const { return lateness_; }

  // An event the layer has read: handled at once before the start-up; from then on held
  // for the first yield at or after its arrival.
  void Arrived(HeldEvent event);
  // Hands the handlers every event held so far, as a yield would (the start-up's yields,
  // and tests).
  void HandOverHeld() { DeliverHeld(Toolkit::kNever); }

  // The first activation's handler: start-up, then turns for ever; later calls return at
  // once. Returns only by an exception thrown from inside the toolkit (tests end a run
  // that way). While a turn would change nothing, it sleeps until input instead
  // (SleepUntilInput).
  void Activate();
  [[noreturn]] void Run();
  // Whether the next turn would change nothing: no command waiting, not running (n = 0),
  // not running backwards (m = 0), and its frame already on show.
  bool TurnChangesNothing() const;

  // Fills the frame table with its 35 yields and sets the start values.
  void StartUp();
  // One loop turn: advance, choose entry 18 × hl + l for the screen, delay.
  void Turn();
  // The pause of k + 1 counting steps from where the last one ended, then exactly one
  // yield. Time is made real only where a turn falls due after the last wake: there the
  // picture on show is presented when the screen can take it, and the loop sleeps.
  void Delay();
  // Makes at once the turns due by the last look at the clock that no event reaches, while
  // no command waits: each would only step l as the one before, show nothing and hand over
  // nothing, so their count, the position they leave and their time are worked out.
  void MakeAlikeTurns();
  // Stands for the turns that would change nothing: sleeps until an event arrives, then
  // yields once where the pause of such a turn would end, so that the event is handled
  // when it would have been and the pace goes on from there.
  void SleepUntilInput();

 private:
  // The pause for the current k, in nanoseconds (saturating).
  std::int64_t PauseNanos() const;
  // Makes the clock reach `due`: presents, sleeps and takes events until it has; returns
  // the turn's time, moved up to now when the loop had fallen far behind.
  std::int64_t Reach(std::int64_t due, std::int64_t pause);
  // Presents the chosen picture if it is not the one on the screen and the screen can
  // take it (at once for a turn as slow as the mouse mode's).
  void Present(std::int64_t pause);
  // Hands the handlers every held event that arrived by `time`.
  void Yield(std::int64_t time) {
    if (Holding() && held_.front().arrived <= time) DeliverHeld(time);
  }
  void DeliverHeld(std::int64_t time);
  void Deliver(const HeldEvent& event);
  bool Holding() const { return !held_.empty(); }

  Toolkit& toolkit_;
  WindowEvents& handlers_;
  bool started_ = false;
  std::int64_t clock_ = 0;  // where the last pause ended: the time of the last yield
  std::int64_t now_ = 0;    // the clock at the last look; the turns due by then need no other
  int chosen_ = -1;         // the frame table index the last turn chose
  int presented_ = -1;      // the one last put on the screen
  std::int64_t turns_ = 0;
  TimerLateness lateness_;
  std::deque<HeldEvent> held_;  // in order of arrival
  bool start_stopped_ = false;
  AnimationState state_;
  std::array<const Picture*, kFrameTableSize> pic_{};
};

}  // namespace osmindel
