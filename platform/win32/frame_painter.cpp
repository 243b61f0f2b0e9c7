#include "platform/win32/frame_painter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "app/frame_changes.h"
#include "app/window_rules.h"
#include "platform/win32/report.h"

namespace osmindel::win32 {

FramePainter::FramePainter(std::vector<frames::BmpFile> bitmaps) : bitmaps_(std::move(bitmaps)) {
  // Each holder's BMP bytes after the file header are a packed DIB: the info header, the
  // two-colour palette, the rows. The screen's own DC turns each into a bitmap of its kind,
  // so showing a frame is a plain copy.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info;
  static_assert(sizeof info == frames::kBmpHeaderSize - sizeof(BITMAPFILEHEADER));
  const HDC screen = GetDC(nullptr);
  if (screen == nullptr) Fail("cannot open the window: cannot reach the screen", 0);
  pictures_.resize(bitmaps_.size());
  for (std::size_t i = 0; i < bitmaps_.size(); ++i) {
    const std::uint8_t* file = bitmaps_[i].data();
    std::memcpy(&info, file + sizeof(BITMAPFILEHEADER), sizeof info);
    pictures_[i].holder = static_cast<int>(i) + 1;
    pictures_[i].file = &bitmaps_[i];
    pictures_[i].bitmap = CreateDIBitmap(screen, &info.header, CBM_INIT, file + frames::kBmpHeaderSize,
                                         reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS);
    if (pictures_[i].bitmap == nullptr) Fail("cannot open the window: cannot make the frame bitmaps", 0);
  }
  memory_dc_ = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (memory_dc_ == nullptr) Fail("cannot open the window: cannot make the frame bitmaps", 0);
  const std::uint8_t edge[4] = {kEdgeOuterDark, kEdgeInnerDark, kEdgeInnerLight, kEdgeOuterLight};
  for (int i = 0; i < 4; ++i) edge_brushes_[i] = CreateSolidBrush(RGB(edge[i], edge[i], edge[i]));
  white_ = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  for (HBRUSH brush : edge_brushes_)
    if (brush == nullptr) Fail("cannot open the window: cannot make the edge's brushes", 0);
}

FramePainter::~FramePainter() {
  if (memory_dc_ != nullptr) DeleteDC(memory_dc_);
  for (HBRUSH brush : edge_brushes_)
    if (brush != nullptr) DeleteObject(brush);
  for (const Win32Picture& picture : pictures_)
    if (picture.bitmap != nullptr) DeleteObject(picture.bitmap);
}

bool FramePainter::Show(HWND window, const Picture* picture) {
  const auto* next = static_cast<const Win32Picture*>(picture);
  if (next == on_show_) return false;
  const std::vector<PixelRect> changed = ChangedRects(on_show_ != nullptr ? on_show_->file : nullptr, *next->file);
  on_show_ = next;
  if (changed.empty()) return false;
  // Picture1's client area is the inner area: its pixels are the frame's, times the scale.
  // All the rectangles as one region, made in the process: one request to the window
  // system (under Wine each invalidation is a round trip to its server).
  std::vector<std::byte> data(sizeof(RGNDATAHEADER) + changed.size() * sizeof(RECT));
  auto* region = reinterpret_cast<RGNDATA*>(data.data());
  region->rdh.dwSize = sizeof(RGNDATAHEADER);
  region->rdh.iType = RDH_RECTANGLES;
  region->rdh.nCount = static_cast<DWORD>(changed.size());
  region->rdh.nRgnSize = static_cast<DWORD>(changed.size() * sizeof(RECT));
  RECT bounds{kInnerWidth * scale_, kVisibleInnerRows * scale_, 0, 0};
  auto* parts = reinterpret_cast<RECT*>(region->Buffer);
  for (std::size_t i = 0; i < changed.size(); ++i) {
    const PixelRect& r = changed[i];
    parts[i] = RECT{r.x * scale_, r.y * scale_, (r.x + r.width) * scale_, (r.y + r.height) * scale_};
    bounds = RECT{std::min(bounds.left, parts[i].left), std::min(bounds.top, parts[i].top),
                  std::max(bounds.right, parts[i].right), std::max(bounds.bottom, parts[i].bottom)};
  }
  region->rdh.rcBound = bounds;
  const HRGN update = ExtCreateRegion(nullptr, static_cast<DWORD>(data.size()), region);
  if (update == nullptr) {
    InvalidateRect(window, &bounds, FALSE);
  } else {
    InvalidateRgn(window, update, FALSE);
    DeleteObject(update);
  }
  return true;
}

void FramePainter::PaintEdge(HWND window) const {
  // In window coordinates of Picture1, in picture pixels times the scale: the same edge as
  // the X11 window draws, whatever colours the system's theme would give a client edge.
  const HDC dc = GetWindowDC(window);
  if (dc == nullptr) return;
  const int s = scale_;
  for (const EdgeRect& e : EdgeRects()) {
    const int brush = e.grey == kEdgeOuterDark ? 0 : e.grey == kEdgeInnerDark ? 1 : e.grey == kEdgeInnerLight ? 2 : 3;
    const RECT r{e.x * s, e.y * s, (e.x + e.width) * s, (e.y + e.height) * s};
    FillRect(dc, &r, edge_brushes_[brush]);
  }
  ReleaseDC(window, dc);
}

void FramePainter::PaintFramePart(HDC dc, const RECT& part) const {
  // The whole picture pixels that `part` touches, each a block of scale × scale.
  const int s = scale_;
  const int x0 = static_cast<int>(part.left) / s, y0 = static_cast<int>(part.top) / s;
  const int x1 = std::min(static_cast<int>(part.right + s - 1) / s, frames::kFrameWidth);
  const int y1 = std::min(static_cast<int>(part.bottom + s - 1) / s, frames::kFrameHeight);
  if (x1 <= x0 || y1 <= y0) return;
  if (s == 1)
    BitBlt(dc, x0, y0, x1 - x0, y1 - y0, memory_dc_, x0, y0, SRCCOPY);
  else
    StretchBlt(dc, x0 * s, y0 * s, (x1 - x0) * s, (y1 - y0) * s, memory_dc_, x0, y0, x1 - x0, y1 - y0, SRCCOPY);
}

void FramePainter::Paint(HWND window) const {
  // The update region's own rectangles, read before BeginPaint empties it: a frame's few
  // changed bands are copied, not their bounding box.
  std::vector<std::uint8_t> region_bytes;
  if (const HRGN region = CreateRectRgn(0, 0, 0, 0)) {
    if (GetUpdateRgn(window, region, FALSE) > NULLREGION) {
      const DWORD size = GetRegionData(region, 0, nullptr);
      region_bytes.resize(size);
      if (size == 0 || GetRegionData(region, size, reinterpret_cast<RGNDATA*>(region_bytes.data())) == 0)
        region_bytes.clear();
    }
    DeleteObject(region);
  }
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(window, &paint);
  if (dc == nullptr) return;
  const int width = frames::kFrameWidth * scale_, height = frames::kFrameHeight * scale_;
  if (on_show_ != nullptr) {
    const HGDIOBJ previous = SelectObject(memory_dc_, on_show_->bitmap);
    SetStretchBltMode(dc, COLORONCOLOR);
    if (region_bytes.empty()) {
      PaintFramePart(dc, paint.rcPaint);
    } else {
      const auto* data = reinterpret_cast<const RGNDATA*>(region_bytes.data());
      const auto* rects = reinterpret_cast<const RECT*>(data->Buffer);
      for (DWORD i = 0; i < data->rdh.nCount; ++i) PaintFramePart(dc, rects[i]);
    }
    SelectObject(memory_dc_, previous);
  }
  // What lies outside the frame, or everything before the first one: white. Below the
  // frame it is never on screen.
  RECT client;
  GetClientRect(window, &client);
  const RECT below{0, on_show_ != nullptr ? height : 0, client.right, client.bottom};
  if (paint.rcPaint.bottom > below.top) FillRect(dc, &below, white_);
  const RECT right{on_show_ != nullptr ? width : client.right, 0, client.right, below.top};
  if (right.left < right.right && paint.rcPaint.right > right.left) FillRect(dc, &right, white_);
  EndPaint(window, &paint);
}

}  // namespace osmindel::win32
