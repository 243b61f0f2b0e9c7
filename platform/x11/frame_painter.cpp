#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/window_rules.h"

// Xlib last: its macros (KeyPress, None, ...) clash with other headers.
#include "platform/x11/frame_painter.h"

#include <X11/Xutil.h>

namespace osmindel {

namespace {

constexpr int kOwnByteOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

[[noreturn]] void FailOutOfMemory() {
  std::fputs("osmindel: out of memory\n", stderr);
  std::exit(1);
}

const std::uint8_t* BitmapRow(const frames::BmpFile& bitmap, int y) {
  return bitmap.data() + frames::kBmpHeaderSize + (frames::kFrameHeight - 1 - y) * frames::kBmpRowBytes;
}

// The image's pixels for each byte of a row: table[8 × byte + bit], leftmost pixel first.
template <typename Pixel>
void MakeTable(std::vector<Pixel>& table, const unsigned long colours[2]) {
  table.resize(256 * 8);
  for (int byte = 0; byte < 256; ++byte)
    for (int bit = 0; bit < 8; ++bit) table[byte * 8 + bit] = static_cast<Pixel>(colours[(byte >> (7 - bit)) & 1]);
}

// The rectangle's pixels of the frame in the image, whole bytes of a row at a time from
// the table; at a larger scale each pixel repeated across, and each row down. Pixels of
// a byte that lie outside the rectangle are the same in both frames, so writing them is
// harmless.
template <typename Pixel>
void ExpandRect(const frames::BmpFile& bitmap, const PixelRect& rect, XImage* image, int scale,
                const std::vector<Pixel>& table) {
  const int first_byte = rect.x / 8, end_x = std::min(rect.x + rect.width, kInnerWidth);
  const int left = first_byte * 8;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    const std::uint8_t* row = BitmapRow(bitmap, y);
    char* line = image->data + static_cast<std::size_t>(y) * scale * image->bytes_per_line;
    Pixel* target = reinterpret_cast<Pixel*>(line) + static_cast<std::size_t>(left) * scale;
    if (scale == 1) {
      for (int x = left; x < end_x; x += 8)
        std::memcpy(target + (x - left), table.data() + 8 * row[x / 8],
                    static_cast<std::size_t>(std::min(8, end_x - x)) * sizeof(Pixel));
      continue;
    }
    for (int x = left; x < end_x; ++x) {
      const Pixel colour = table[8 * row[x / 8] + x % 8];
      for (int copy = 0; copy < scale; ++copy) *target++ = colour;
    }
    const std::size_t bytes = static_cast<std::size_t>(end_x - left) * scale * sizeof(Pixel);
    const std::size_t offset = static_cast<std::size_t>(left) * scale * sizeof(Pixel);
    for (int copy = 1; copy < scale; ++copy)
      std::memcpy(line + copy * image->bytes_per_line + offset, line + offset, bytes);
  }
}

}  // namespace

FramePainter::FramePainter(Display* display, int screen, int scale, unsigned long black, unsigned long white,
                           RequestRefusal& refusal)
    : display_(display), scale_(scale), colours_{black, white} {
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  const unsigned int width = kInnerWidth * scale, height = kVisibleInnerRows * scale;

  int major_opcode = 0, first_event = 0, first_error = 0;
  if (XShmQueryExtension(display) && XQueryExtension(display, "MIT-SHM", &major_opcode, &first_event, &first_error)) {
    image_ = XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &segment_, width, height);
    if (image_ != nullptr) {
      segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height, IPC_CREAT | 0600);
      segment_.shmaddr = segment_.shmid < 0 ? reinterpret_cast<char*>(-1) : static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
      if (segment_.shmaddr != reinterpret_cast<char*>(-1)) {
        image_->data = segment_.shmaddr;
        segment_.readOnly = False;
        // The server may refuse to attach (a connection from another machine, another
        // user's namespace): that error is the answer, not a failure.
        refusal = {major_opcode, false};
        XShmAttach(display, &segment_);
        XSync(display, False);
        shared_ = !refusal.refused;
        refusal = {};
        if (!shared_) shmdt(segment_.shmaddr);
      }
      // Marked for removal at once: it goes when both sides have let go, even after a crash.
      if (segment_.shmid >= 0) shmctl(segment_.shmid, IPC_RMID, nullptr);
      if (!shared_) {
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
      }
    }
    completion_type_ = first_event + ShmCompletion;
  }
  if (image_ == nullptr) {
    image_ = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, width, height, 32, 0);
    if (image_ == nullptr) FailOutOfMemory();
    image_->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image_->bytes_per_line), height));
    if (image_->data == nullptr) FailOutOfMemory();
  }
  // Pixels are written in this machine's byte order: straight from a table when the
  // image's order is the same (or a pixel is one byte), else one by one through XPutPixel.
  if (image_->byte_order == kOwnByteOrder || image_->bits_per_pixel == 8) {
    switch (image_->bits_per_pixel) {
      case 8: MakeTable(table8_, colours_); break;
      case 16: MakeTable(table16_, colours_); break;
      case 32: MakeTable(table32_, colours_); break;
      default: break;
    }
  }
}

FramePainter::~FramePainter() {
  if (image_ == nullptr) return;
  if (shared_) {
    XShmDetach(display_, &segment_);
    shmdt(segment_.shmaddr);
    image_->data = nullptr;
  }
  XDestroyImage(image_);
}

bool FramePainter::IsCompletion(const XEvent& event) {
  if (event.type != completion_type_) return false;
  in_flight_ = false;
  return true;
}

void FramePainter::WaitUntilRead() {
  // Only the completion is taken from the queue: every other event stays for the yield.
  XEvent event;
  XIfEvent(
      display_, &event,
      [](Display*, XEvent* candidate, XPointer self) -> Bool {
        return reinterpret_cast<FramePainter*>(self)->IsCompletion(*candidate) ? True : False;
      },
      reinterpret_cast<XPointer>(this));
}

void FramePainter::Expand(const frames::BmpFile& bitmap, const PixelRect& rect) {
  if (!table32_.empty()) return ExpandRect(bitmap, rect, image_, scale_, table32_);
  if (!table16_.empty()) return ExpandRect(bitmap, rect, image_, scale_, table16_);
  if (!table8_.empty()) return ExpandRect(bitmap, rect, image_, scale_, table8_);
  // Packed 24-bit pixels and the rarer layouts: slower, but right.
  for (int y = rect.y * scale_; y < (rect.y + rect.height) * scale_; ++y)
    for (int x = rect.x * scale_; x < (rect.x + rect.width) * scale_; ++x)
      XPutPixel(image_, x, y, colours_[frames::IsWhite(bitmap, x / scale_, y / scale_) ? 1 : 0]);
}

void FramePainter::Send(const std::vector<PixelRect>& rects, Drawable drawable, GC gc, int x, int y) {
  for (std::size_t i = 0; i < rects.size(); ++i) {
    const int sx = rects[i].x * scale_, sy = rects[i].y * scale_;
    const unsigned int w = rects[i].width * scale_, h = rects[i].height * scale_;
    if (shared_) {
      // The server reads the requests in order: the last one's completion covers them all.
      const bool last = i + 1 == rects.size();
      XShmPutImage(display_, drawable, gc, image_, sx, sy, x + sx, y + sy, w, h, last ? True : False);
      if (last) in_flight_ = true;
    } else {
      XPutImage(display_, drawable, gc, image_, sx, sy, x + sx, y + sy, w, h);
    }
  }
}

void FramePainter::Show(const frames::BmpFile& bitmap, Drawable drawable, GC gc, int x, int y) {
  const std::vector<PixelRect> rects = ChangedRects(on_show_, bitmap);
  on_show_ = &bitmap;
  if (rects.empty()) return;
  if (in_flight_) WaitUntilRead();
  for (const PixelRect& rect : rects) Expand(bitmap, rect);
  Send(rects, drawable, gc, x, y);
}

void FramePainter::Repaint(Drawable drawable, GC gc, int x, int y) {
  if (on_show_ == nullptr) return;
  Send({WholeFrame()}, drawable, gc, x, y);
}

}  // namespace osmindel
