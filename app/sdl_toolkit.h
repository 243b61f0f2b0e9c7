// The real toolkit: the fixed-size window Form1 on SDL2 (X11), with Picture1's sunken
// border, the 36 decoded frame pictures, the translation of SDL's events into the window's
// five events, and the pacing clock. main() opens it; the animation loop drives it.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "app/pointer.h"
#include "app/toolkit.h"
#include "frames/frames.h"

struct SDL_Window;
struct SDL_Surface;
union SDL_Event;

namespace osmindel {

constexpr char kCaption[] = "Osmindel  SpaceBar+-/*mouse,. ESC";

class SdlToolkit : public Toolkit {
 public:
  // Creates and shows the window holding `bitmaps` (image holder i+1 holds element i).
  // Any failure prints one line to stderr and exits with status 1.
  explicit SdlToolkit(std::vector<frames::BmpFile> bitmaps);
  ~SdlToolkit() override;

  // The toolkit's own event loop, handing every event to `events`, until and through
  // Activate, which never returns.
  [[noreturn]] void RunUntilActivated(WindowEvents& events);

  const Picture* ImagePicture(int holder) override;
  void ShowPicture(const Picture* picture) override;
  void YieldToEvents() override;
  void ClearWindow() override;
  [[noreturn]] void EndProcess() override;
  std::int64_t NowNanos() override;
  void WaitUntil(std::int64_t deadline_nanos) override;

 private:
  // A frame as its image holder keeps it: the bitmap's own 1-bit rows, 9 KB, which each
  // showing expands into the window (as fast as copying a 32-bit frame, at a 30th of
  // the memory and none of the start-up's conversions).
  struct SdlPicture : Picture {
    const frames::BmpFile* bitmap = nullptr;
  };

  [[noreturn]] static void Fail(const char* what);
  void DrawBorder();
  void ExpandIntoWindow(const frames::BmpFile& bitmap);
  void SetIcon(const frames::BmpFile& first_frame);
  void Dispatch(const SDL_Event& event);

  WindowEvents* events_ = nullptr;
  std::optional<PointerTranslator> pointer_;
  SDL_Window* window_ = nullptr;
  SDL_Surface* surface_ = nullptr;  // the window's own framebuffer
  std::vector<frames::BmpFile> bitmaps_;
  std::vector<SdlPicture> pictures_;
  std::uint32_t colours_[2] = {};                  // palette entries 0 and 1 in the window's format
  std::uint32_t eight_pixels_[256][8] = {};        // a byte of a row, expanded
  int scale_ = 1;  // screen pixels per picture pixel
  bool activated_ = false;
};

}  // namespace osmindel
