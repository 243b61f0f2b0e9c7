// The real toolkit in a web page, compiled with Emscripten: Form1 as the canvas #form1 of
// the page, the 36 frames drawn into it at the page's whole-number scale, the page's key,
// focus and pointer events turned into the window's five events, and the clock, the sleep
// on the browser's timers and its animation frames. The loop's waits are asynchronous sleeps (ASYNCIFY), so the
// browser runs in every pause. main() opens it; the animation loop drives it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "animation/toolkit.h"
#include "frames/frames.h"

namespace osmindel {

class WebToolkit : public Toolkit {
 public:
  // Takes over the page's canvas #form1 and listens for its events; image holder i+1
  // holds `bitmaps[i]`.
  explicit WebToolkit(std::vector<frames::BmpFile> bitmaps);
  ~WebToolkit() override;

  // Handles the page's events, handing them to `events`, until and through Activate (the
  // page's first focus), which never returns.
  [[noreturn]] void RunUntilActivated(WindowEvents& events);

  const Picture* ImagePicture(int holder) override;
  // Painted at once; the next one no sooner than the next animation frame.
  void ShowPicture(const Picture* picture) override;
  std::int64_t NextRefresh() override;
  void TakeEvents() override;
  bool Sleep(std::int64_t wake) override;
  void ClearWindow() override;
  [[noreturn]] void EndProcess() override;
  std::int64_t NowNanos() override;
  std::int64_t MostTimerLateness() override;

  struct Page;  // the page's state, and what the event callbacks reach

 private:
  std::unique_ptr<Page> page_;
};

}  // namespace osmindel
