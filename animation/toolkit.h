// What the program needs of the windowing toolkit: showing a picture, the one yield that
// runs pending events (and a sleep until one arrives), clearing the window, ending the
// process, and the clock that paces the loop. The core owns this interface; each platform
// folder implements it for real, and tests use a fake.
#pragma once

#include <cstdint>

namespace osmindel {

// A picture held by one of the window's image holders; the toolkit owns it for the
// life of the process and never copies it. Each toolkit extends it with what it draws.
struct Picture {
  int holder = 0;  // 1..36
};

// The five events the window delivers. Each handler runs on the toolkit's one thread;
// once the animation runs, only from inside Toolkit::YieldToEvents.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual void Activate() = 0;  // once per run, the first time the window becomes active
  virtual void KeyPress(std::int16_t character_code) = 0;
  virtual void Click() = 0;
  virtual void DblClick() = 0;
  // x and y are in the picture's user scale: 0 at the inner area's top-left, growing
  // right and down; negative or beyond the picture while a button pressed on it is held.
  virtual void MouseMove(std::int16_t button, std::int16_t shift, float x, float y) = 0;
};

class Toolkit {
 public:
  static constexpr int kImageHolders = 36;

  virtual ~Toolkit() = default;

  // The very picture that image holder `holder` (1..36) keeps.
  virtual const Picture* ImagePicture(int holder) = 0;
  // Replaces the picture on show; on screen no later than the next yield.
  virtual void ShowPicture(const Picture* picture) = 0;
  // Handles every pending event, calling the handlers one after another, then returns.
  virtual void YieldToEvents() = 0;
  // Sleeps until an event is waiting (returns at once when one is) and handles none: the
  // loop waits here while no turn could change anything without input.
  virtual void WaitForEvent() = 0;
  // Erases what was drawn on the window's own surface; the picture on show stays.
  virtual void ClearWindow() = 0;
  // Ends the process at once with status 0; nothing after it runs.
  [[noreturn]] virtual void EndProcess() = 0;

  // The pacing clock: monotonic nanoseconds, and a wait (not a spin) until a deadline on it.
  virtual std::int64_t NowNanos() = 0;
  virtual void WaitUntil(std::int64_t deadline_nanos) = 0;
};

}  // namespace osmindel
