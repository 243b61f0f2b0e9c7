// The real toolkit on Windows, straight on the Win32 API (user32, gdi32, kernel32): the
// fixed-size window Form1 with its child Picture1, the translation of window messages into
// the window's five events, and the pacing clock. WinMain opens it; the animation loop
// drives it. The keyboard and the frame painter are its parts; <windows.h> stays inside
// this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "animation/toolkit.h"
#include "frames/frames.h"

namespace osmindel {

class Win32Toolkit : public Toolkit {
 public:
  // Creates and shows the window holding `bitmaps` (image holder i+1 holds element i).
  // `scale`: screen pixels per picture pixel, 1..8; 0 lets the monitor's density decide.
  // Either is lowered to the largest that fits the monitor's work area. Any failure
  // reports one line (stderr, or a message box without one) and exits with status 1.
  explicit Win32Toolkit(std::vector<frames::BmpFile> bitmaps, int scale = 0);
  ~Win32Toolkit() override;

  // Runs the window's messages, handing them to `events`, until and through Activate,
  // which never returns.
  [[noreturn]] void RunUntilActivated(WindowEvents& events);

  const Picture* ImagePicture(int holder) override;
  void ShowPicture(const Picture* picture) override;
  std::int64_t NextRefresh() override;  // a refresh of the monitor after the last picture
  void TakeEvents() override;
  bool Sleep(std::int64_t wake) override;
  void ClearWindow() override;
  [[noreturn]] void EndProcess() override;
  std::int64_t NowNanos() override;

 private:
  struct Window;  // everything that names Win32's types
  std::unique_ptr<Window> window_;
};

}  // namespace osmindel
