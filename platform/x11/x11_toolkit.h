// The real toolkit on X11, straight on Xlib: the fixed-size window Form1 with Picture1's
// sunken edge, the 36 frames, the translation of X events into the window's five events,
// the monitor's refresh rate, the clock and the sleep on the connection. main() opens it;
// the animation loop drives it. Xlib's own headers stay inside the .cpp files of this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "animation/toolkit.h"
#include "frames/frames.h"

namespace osmindel {

class X11Toolkit : public Toolkit {
 public:
  // Creates and shows the window holding `bitmaps` (image holder i+1 holds element i).
  // `scale`: screen pixels per picture pixel, 1..8; 0 lets the desktop's density decide.
  // Any failure prints one line to stderr and exits with status 1.
  explicit X11Toolkit(std::vector<frames::BmpFile> bitmaps, int scale = 0);
  ~X11Toolkit() override;

  // Waits for events and hands them to `events` until and through Activate, which never
  // returns.
  [[noreturn]] void RunUntilActivated(WindowEvents& events);

  const Picture* ImagePicture(int holder) override;
  void ShowPicture(const Picture* picture) override;
  std::int64_t NextRefresh() override;
  void TakeEvents() override;
  bool Sleep(std::int64_t wake) override;
  void ClearWindow() override;
  [[noreturn]] void EndProcess() override;
  std::int64_t NowNanos() override;

 private:
  struct Window;  // everything that names Xlib's types
  std::unique_ptr<Window> window_;
};

}  // namespace osmindel
