// The real toolkit on Wayland: the fixed-size window Form1 on wl_shm and xdg-shell with
// Picture1's sunken edge, sharp at the outputs' whole-number and fractional scales, the
// translation of keyboard, pointer and shell events into the window's five events, the
// frame callbacks that pace its pictures, and the clock. The start-up opens it when a
// compositor runs; the loop drives it. Wayland's own headers stay inside the .cpp files of
// this folder.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "animation/toolkit.h"
#include "frames/frames.h"

struct wl_display;

namespace osmindel::wayland {

class WaylandToolkit : public Toolkit {
 public:
  // Connects to the compositor and shows the window holding `bitmaps` (image holder i+1
  // holds element i), which outlive it. `scale`: picture pixels are `scale` times as large, 1..8; 0: 1.
  // `connected`: a connection already made, which it takes over; null: it connects.
  // Any failure prints one line to stderr and exits with status 1.
  explicit WaylandToolkit(std::span<const frames::BmpFile> bitmaps, int scale = 0, wl_display* connected = nullptr);
  ~WaylandToolkit() override;

  // Handles events until and through the first activation, which never returns.
  [[noreturn]] void RunUntilActivated(WindowEvents& events);

  const Picture* ImagePicture(int holder) override;
  void ShowPicture(const Picture* picture) override;
  std::int64_t NextRefresh() override;  // once the last picture's frame callback is done
  void TakeEvents() override;
  bool Sleep(std::int64_t wake) override;
  void ClearWindow() override;
  [[noreturn]] void EndProcess() override;
  std::int64_t NowNanos() override;

  struct Window;  // everything that names Wayland's types

 private:
  std::unique_ptr<Window> window_;
};

}  // namespace osmindel::wayland
