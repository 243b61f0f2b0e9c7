// The window's pixels on Wayland: shared-memory buffers of the whole client area, into
// which only the rectangles that differ from what a buffer last held are written, and
// only those that differ from what is on screen are damaged. A buffer the compositor
// still holds is never written: a second is made, and while it holds both the picture
// waits for one to come back. The Wayland toolkit owns one.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "frames/frames.h"

struct wl_shm;
struct wl_surface;
struct wl_buffer;

namespace osmindel::wayland {

class FramePainter {
 public:
  explicit FramePainter(wl_shm* shm);
  ~FramePainter();
  FramePainter(const FramePainter&) = delete;
  FramePainter& operator=(const FramePainter&) = delete;

  // Buffers of `width` × `height` device pixels, each picture pixel a `block` × `block`
  // square from the top-left; the rest white. Picture1's edge goes down to `edge_height`
  // device rows (0: all of them), so that a margin below the client area is plain white.
  // Buffers of another size are dropped (those the compositor holds once it lets them go).
  // `through_viewport`: the buffer is shown at a fractional scale through a viewport, where
  // each picture goes out with the whole buffer damaged (see Attach).
  void SetGeometry(int width, int height, int block, int edge_height = 0, bool through_viewport = false);
  enum class Result { kAttached, kAllHeld, kFailed };
  // Attaches a buffer showing Picture1's edge and `frame` (null: the inner area white) to
  // `surface` and damages what changed since the last one attached; the caller commits.
  // kAllHeld: the compositor holds every buffer (a window it does not show, say), so
  // nothing is attached; ask again after the next events. kFailed: no memory to be had.
  Result Attach(wl_surface* surface, const frames::BmpFile* frame);
  // Whether the surface already shows `frame` (null: the white) at this geometry, so that
  // a commit alone (after a configure, say) keeps it without taking another buffer.
  bool Shows(const frames::BmpFile* frame) const { return screen_valid_ && on_screen_ == frame; }
  // Makes a buffer the compositor does not hold ready with `frame` (null: the white), so
  // that attaching it later writes nothing; does nothing when none can be had now.
  void Prepare(const frames::BmpFile* frame);

  struct Buffer;  // one wl_buffer and its mapped pixels

 private:
  // A buffer the compositor does not hold, one that holds `frame` already if there is
  // one, made if need be; null when none can be.
  Buffer* FreeBuffer(const frames::BmpFile* frame, bool* all_held);
  // A free buffer holding `frame`: what it lacks written. Null as FreeBuffer is.
  Buffer* ReadyBuffer(const frames::BmpFile* frame, bool* all_held);

  wl_shm* shm_;
  int width_ = 0, height_ = 0, block_ = 1, edge_height_ = 0;
  bool through_viewport_ = false;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  const Buffer* attached_ = nullptr;
  const frames::BmpFile* on_screen_ = nullptr;  // what the attached buffer shows
  bool screen_valid_ = false;                   // the surface shows an attached buffer of this geometry
};

}  // namespace osmindel::wayland
