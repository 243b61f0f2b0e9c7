// The one image through which the window shows a frame: the frame's 1-bit rows expanded
// into the screen's own pixels, in memory shared with the X server where the server
// offers it (the cheapest way for the two together), else sent through the connection.
// The X11 toolkit owns one; nothing of the 36 frames is converted ahead of showing.
#pragma once

#include <cstdint>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include "frames/frames.h"

namespace osmindel {

class FrameImage {
 public:
  // An image of the picture's visible inner area, at `scale` screen pixels per picture
  // pixel, drawing white and black with the given pixel values.
  FrameImage(Display* display, int screen, int scale, unsigned long black, unsigned long white);
  ~FrameImage();
  FrameImage(const FrameImage&) = delete;
  FrameImage& operator=(const FrameImage&) = delete;

  // Expands `bitmap`'s 249 visible columns and 280 rows into the image and sends it to
  // `drawable` at (x, y).
  void Show(const frames::BmpFile& bitmap, Drawable drawable, GC gc, int x, int y);
  // Whether `event` is the server's word that it has read the shared image.
  bool IsCompletion(const XEvent& event);

 private:
  void Expand(const frames::BmpFile& bitmap);
  void WaitUntilRead();

  Display* display_;
  const int scale_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool shared_ = false;
  bool in_flight_ = false;  // the server has not read the shared image yet
  int completion_type_ = -1;
  unsigned long colours_[2];  // picture bit 0 black, 1 white
  std::vector<std::uint8_t> eight_pixels_;  // each byte of a row as its 8 pixels, made once
};

}  // namespace osmindel
