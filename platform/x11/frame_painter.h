// Paints the frame on show into Picture1's inner area: one image of the visible frame in
// the screen's own pixels, kept up to date only where one frame differs from the next, and
// only those rectangles sent; in memory shared with the X server where it offers that
// (the cheapest way for the two together), else through the connection. The X11 toolkit
// owns one and hands it every frame it shows.
#pragma once

#include <cstdint>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include "app/frame_changes.h"
#include "frames/frames.h"

namespace osmindel {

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
  // the frame shown before is expanded and sent.
  void Show(const frames::BmpFile& bitmap, Drawable drawable, GC gc, int x, int y);
  // Sends the whole frame on show again (an expose); nothing when none is.
  void Repaint(Drawable drawable, GC gc, int x, int y);
  // Whether `event` is the server's word that it has read the shared image.
  bool IsCompletion(const XEvent& event);

 private:
  void Expand(const frames::BmpFile& bitmap, const PixelRect& rect);
  void Send(const std::vector<PixelRect>& rects, Drawable drawable, GC gc, int x, int y);
  void WaitUntilRead();

  Display* display_;
  const int scale_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool shared_ = false;
  bool in_flight_ = false;  // the server has not read the shared image yet
  int completion_type_ = -1;
  unsigned long colours_[2];  // picture bit 0 black, 1 white
  const frames::BmpFile* on_show_ = nullptr;
  // Each byte of a row as its 8 pixels, for the image's pixel size; made once.
  std::vector<std::uint8_t> table8_;
  std::vector<std::uint16_t> table16_;
  std::vector<std::uint32_t> table32_;
};

}  // namespace osmindel
