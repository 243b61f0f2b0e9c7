// A bare Xlib window of the program's size and the ways to show a 1-bit frame in it,
// shared by the floor (bench/floor.cpp) and the measurement of those ways
// (bench/frame_paths.cpp). Of the program it knows only the frames and the geometry.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/frame_pixels.h"
#include "bench/processor_time.h"
#include "frames/frames.h"

namespace osmindel::bench {

// The ways a 1-bit frame can reach a window.
enum class FramePath {
  kCopyPlane,     // 36 depth-1 pixmaps in the server, one XCopyPlane a frame
  kShmPutImage,   // one frame expanded on the client into a shared ZPixmap image, XShmPutImage
  kPutImage,      // the frame's 1-bit rows sent as an XYBitmap image, XPutImage
  kShmPutBitmap,  // the frame's 1-bit rows copied into a shared XYBitmap image, XShmPutImage
  // As kShmPutImage, but only where the frame differs from the one before:
  kShmBands,    // each changed 8-row band expanded and put on its own
  kShmJoined,   // the bands joined where a put costs more than the pixels it saves, as the program does
  kShmClipped,  // the bands expanded, one put of their bounding box with the GC clipped to them
};
constexpr FramePath kAllFramePaths[] = {FramePath::kCopyPlane,    FramePath::kShmPutImage, FramePath::kPutImage,
                                        FramePath::kShmPutBitmap, FramePath::kShmBands,    FramePath::kShmJoined,
                                        FramePath::kShmClipped};
// "copyplane", "shm", "putimage", "shmbitmap", "shmbands", "shmjoined", "shmclipped"
const char* FramePathName(FramePath path);

[[noreturn]] void Fail(const char* what);  // one line to stderr, status 1

// A mapped, viewable top-level window of the program's size, white, with the events the
// program asks for; the constructor returns once the first Expose has come.
class BareWindow {
 public:
  explicit BareWindow(const char* caption);
  ~BareWindow();
  BareWindow(const BareWindow&) = delete;
  BareWindow& operator=(const BareWindow&) = delete;

  Display* display() const { return display_; }
  ::Window window() const { return window_; }
  GC gc() const { return gc_; }
  int screen() const { return screen_; }
  // The X server's process (0 if not a local connection).
  int server_pid() const { return PeerPid(ConnectionNumber(display_)); }

 private:
  Display* display_ = nullptr;
  int screen_ = 0;
  ::Window window_ = 0;
  GC gc_ = nullptr;
};

// Shows frames by one path. Show() queues the requests and does not flush; before it
// reuses shared memory it waits for the server to have read it.
class FramePainter {
 public:
  virtual ~FramePainter() = default;
  virtual void Show(int index) = 0;  // index 0..35 into the bitmaps it was made with
  // Handles an event that belongs to the path (an MIT-SHM completion); false for others.
  virtual bool Take(const XEvent&) { return false; }
};

std::unique_ptr<FramePainter> MakePainter(FramePath path, BareWindow& window,
                                          const std::vector<frames::BmpFile>& bitmaps);

}  // namespace osmindel::bench
