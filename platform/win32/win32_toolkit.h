// The real toolkit on Windows, straight on the Win32 API (user32, gdi32, kernel32): the
// fixed-size window Form1 with its child Picture1, the 36 frames as device-dependent
// bitmaps, the translation of window messages into the window's five events, and the
// pacing clock. WinMain opens it; the animation loop drives it. <windows.h> stays inside
// the .cpp files of this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "animation/toolkit.h"
#include "frames/frames.h"

namespace osmindel {

class Win32Toolkit : public Toolkit {
 public:
  // Creates and shows the window holding `bitmaps` (image holder i+1 holds element i).
  // `scale`: screen pixels per picture pixel, 1..8; 0 lets the monitor's density decide.
  // Any failure reports one line (stderr, or a message box without one) and exits with
  // status 1.
  explicit Win32Toolkit(std::vector<frames::BmpFile> bitmaps, int scale = 0);
  ~Win32Toolkit() override;

  // Runs the window's messages, handing them to `events`, until and through Activate,
  // which never returns.
  [[noreturn]] void RunUntilActivated(WindowEvents& events);

  const Picture* ImagePicture(int holder) override;
  void ShowPicture(const Picture* picture) override;
  void YieldToEvents() override;
  void WaitForEvent() override;
  void ClearWindow() override;
  [[noreturn]] void EndProcess() override;
  std::int64_t NowNanos() override;
  void WaitUntil(std::int64_t deadline_nanos) override;


  struct Window;  // everything that names Win32's types

 private:
  std::unique_ptr<Window> window_;
};

// Writes text the way a Windows program without a console of its own can: to the standard
// output or error when it was given one (redirected, or under Wine), else to the console it
// was started from, else in one message box (an error's with the error sign).
void WriteText(const std::string& text, bool error);

// One line for a failure, written so, then the exit with `status`.
[[noreturn]] void ReportFailure(const char* line, int status);

}  // namespace osmindel
