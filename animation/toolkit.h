// What the program needs of the windowing toolkit: presenting a picture when the screen can
// take one, reading what the display system has sent, a sleep that what arrives cuts short,
// clearing the window, ending the process, and the clock that paces the loop. The core
// owns this interface and every rule of time; each platform folder implements it for
// real, and tests use a fake.
#pragma once

#include <cstdint>
#include <limits>

namespace osmindel {

// A picture held by one of the window's image holders; the toolkit owns it for the
// life of the process and never copies it. Each toolkit extends it with what it draws.
struct Picture {
  int holder = 0;  // 1..36
};

// What a window layer reports: the five events of the window, its activations and a
// request to close it. A layer reports each as it reads it, at any time; the core decides
// what follows (the first activation starts the animation, later ones are nothing, and
// once the animation runs the five events wait for the yield of their turn).
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual void Activate() = 0;  // the window has become the active one
  virtual void KeyPress(std::int16_t character_code) = 0;
  virtual void Click() = 0;
  virtual void DblClick() = 0;
  // x and y are in the picture's user scale: 0 at the inner area's top-left, growing
  // right and down; negative or beyond the picture while a button pressed on it is held.
  virtual void MouseMove(std::int16_t button, std::int16_t shift, float x, float y) = 0;
  virtual void CloseRequested() = 0;  // by the desktop (a close box, Alt+F4): ends as Escape does
};

class Toolkit {
 public:
  static constexpr int kImageHolders = 36;
  static constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

  virtual ~Toolkit() = default;

  // The very picture that image holder `holder` (1..36) keeps.
  virtual const Picture* ImagePicture(int holder) = 0;
  // Puts `picture` on the screen. The loop passes only a picture other than the one it
  // passed last, and at a fast pace no sooner than NextRefresh.
  virtual void ShowPicture(const Picture* picture) = 0;
  // When the screen can take the next picture, on the clock: a time already past when it
  // can now, kNever while the display system is still to say so (its word then arrives as
  // something for TakeEvents).
  virtual std::int64_t NextRefresh() = 0;
  // Reads whatever the display system has sent, without waiting: does the window's own
  // work (repaints, moves) and reports the window's events to the WindowEvents it runs.
  virtual void TakeEvents() = 0;
  // Sleeps until `wake` on the clock (kNever: no timer), or until something arrives for
  // TakeEvents, at once when something already waits. True when the timer ran out.
  virtual bool Sleep(std::int64_t wake) = 0;
  // Erases what was drawn on the window's own surface; the picture on show stays.
  virtual void ClearWindow() = 0;
  // Ends the process at once with status 0; nothing after it runs.
  [[noreturn]] virtual void EndProcess() = 0;
  // The pacing clock: monotonic nanoseconds.
  virtual std::int64_t NowNanos() = 0;
  // The most a timer can be late and still tell its usual lateness (later is the processor
  // taken by another process).
  virtual std::int64_t MostTimerLateness() { return 500'000; }
};

}  // namespace osmindel
