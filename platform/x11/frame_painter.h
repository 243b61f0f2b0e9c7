// Paints the frame on show into Picture1's inner area: one image of the visible frame,
// kept up to date only where one frame differs from the next, and only those rectangles
// sent. In the screen's own pixels in memory shared with the X server where it offers that
// and is seen to read what is written (the cheapest way for the two together), else as
// 1-bit images through the connection, a bit a pixel. The X11 toolkit owns one and hands
// it every frame it shows.
#pragma once

#include <cstdint>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include "app/frame_changes.h"
#include "frames/frames.h"

namespace osmindel::x11 {

// Set by the toolkit's error handler when a request of `major_opcode` fails: how the
// painter learns that the server will not share memory with it.
struct RequestRefusal {
  int major_opcode = -1;
  bool refused = false;
};

class FramePainter {
 public:
  // An image of the picture's visible inner area at `scale` screen pixels per picture
  // pixel, drawing white and black with the given pixel values. Out of memory: the one
  // line and status 1.
  FramePainter(Display* display, int screen, int scale, unsigned long black, unsigned long white,
               RequestRefusal& refusal);
  ~FramePainter();
  FramePainter(const FramePainter&) = delete;
  FramePainter& operator=(const FramePainter&) = delete;

  // Shows `bitmap` in `drawable` with the inner area at (x, y): only what differs from
  // the frame shown before is expanded and sent. The GC's colours may change.
  void Show(const frames::BmpFile& bitmap, Drawable drawable, GC gc, int x, int y);
  // Whether the frame last shown is `bitmap`.
  bool Shows(const frames::BmpFile& bitmap) const { return on_show_ == &bitmap; }
  // Sends the whole frame on show again (an expose); nothing when none is.
  void Repaint(Drawable drawable, GC gc, int x, int y);
  // Whether `event` is the server's word that it has read the frame last sent.
  bool IsCompletion(const XEvent& event);

 private:
  bool ShareByFileDescriptor(std::size_t bytes);
  bool ShareBySegment(std::size_t bytes, int major_opcode, RequestRefusal& refusal);
  bool ServerReadsWhatIsWritten();
  void Expand(const frames::BmpFile& bitmap, const PixelRect& rect);
  void Send(const std::vector<PixelRect>& rects, Drawable drawable, GC gc, int x, int y);
  void WaitUntilRead();
  void MarkRead(Drawable window);

  Display* display_;
  const int screen_;
  const int scale_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool shared_ = false;
  std::size_t mapped_bytes_ = 0;  // shared by file descriptor: the mapping's size, else 0
  bool in_flight_ = false;        // the server has not read the shared image yet
  int completion_type_ = -1;
  Atom read_marker_ = 0;      // without shared memory: the event that says a frame was read
  unsigned long colours_[2];  // picture bit 0 black, 1 white
  const frames::BmpFile* on_show_ = nullptr;
  // Each byte of a row as its 8 pixels, for the image's pixel size; made once.
  std::vector<std::uint8_t> table8_;
  std::vector<std::uint16_t> table16_;
  std::vector<std::uint32_t> table32_;
};

}  // namespace osmindel::x11
