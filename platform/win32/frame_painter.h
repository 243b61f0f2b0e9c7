// The 36 frames as bitmaps in the screen's own format, and Picture1's painting: its sunken
// edge, the frame on show, and white around it. Showing the next frame invalidates only
// the rectangles where it differs from the one before; an expose repaints what it
// uncovers. The Win32 toolkit owns one.
#pragma once

#include <vector>

#include "animation/toolkit.h"
#include "frames/frames.h"
#include "platform/win32/windows_api.h"

namespace osmindel::win32 {

class FramePainter {
 public:
  // Makes the bitmaps of `bitmaps` (holder i+1 is element i); a failure ends the program.
  explicit FramePainter(std::vector<frames::BmpFile> bitmaps);
  ~FramePainter();
  FramePainter(const FramePainter&) = delete;
  FramePainter& operator=(const FramePainter&) = delete;

  const Picture* Holder(int holder) const { return &pictures_.at(holder - 1); }
  void SetScale(int scale) { scale_ = scale; }

  // Makes `picture` the one on show in `window` (Picture1): invalidates where it differs
  // from the one before; returns whether anything did.
  bool Show(HWND window, const Picture* picture);
  // WM_NCPAINT: the edge, in Picture1's window coordinates.
  void PaintEdge(HWND window) const;
  // WM_PAINT: the update region, rectangle by rectangle.
  void Paint(HWND window) const;

 private:
  struct Win32Picture : Picture {
    HBITMAP bitmap = nullptr;
    const frames::BmpFile* file = nullptr;
  };
  void PaintFramePart(HDC dc, const RECT& part) const;

  std::vector<frames::BmpFile> bitmaps_;
  std::vector<Win32Picture> pictures_;
  const Win32Picture* on_show_ = nullptr;
  HDC memory_dc_ = nullptr;
  HBRUSH edge_brushes_[4] = {};  // outer dark, inner dark, inner light, outer light
  HBRUSH white_ = nullptr;
  int scale_ = 1;
};

}  // namespace osmindel::win32
