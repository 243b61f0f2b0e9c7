#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/window_rules.h"

// Xlib last: its macros (KeyPress, None, ...) clash with other headers.
#include "platform/x11/frame_painter.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <xcb/shm.h>

namespace osmindel::x11 {

namespace {

constexpr int kOwnByteOrder = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;

[[noreturn]] void FailOutOfMemory() {
  std::fputs("osmindel: out of memory\n", stderr);
  std::exit(1);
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
  // At scale 1 from the byte the rectangle starts in (whole bytes are copied); scaled up,
  // from its first pixel.
  const int end_x = std::min(rect.x + rect.width, kInnerWidth);
  const int left = scale == 1 ? rect.x / 8 * 8 : rect.x;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    const std::uint8_t* row = frames::BitmapRow(bitmap, y);
    char* line = image->data + static_cast<std::size_t>(y) * scale * image->bytes_per_line;
    Pixel* target = reinterpret_cast<Pixel*>(line) + static_cast<std::size_t>(left) * scale;
    if (scale == 1) {
      // Whole bytes with a copy of known size, which compiles to a few moves; then the
      // row's last pixels, which must not spill into the next row.
      int x = left;
      for (; x + 8 <= end_x; x += 8) std::memcpy(target + (x - left), table.data() + 8 * row[x / 8], 8 * sizeof(Pixel));
      if (x < end_x)
        std::memcpy(target + (x - left), table.data() + 8 * row[x / 8],
                    static_cast<std::size_t>(end_x - x) * sizeof(Pixel));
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

// The rectangle's pixels of the frame in a 1-bit image, most significant bit first: at
// scale 1 the bitmap's own bytes, else each pixel `scale` bits across and rows repeated
// down. As above, whole bytes of the frame's rows are written.
void ExpandRectBits(const frames::BmpFile& bitmap, const PixelRect& rect, XImage* image, int scale) {
  const int first_byte = rect.x / 8, end_byte = (std::min(rect.x + rect.width, kInnerWidth) + 7) / 8;
  for (int y = rect.y; y < rect.y + rect.height; ++y) {
    const std::uint8_t* row = frames::BitmapRow(bitmap, y);
    auto* line =
        reinterpret_cast<std::uint8_t*>(image->data) + static_cast<std::size_t>(y) * scale * image->bytes_per_line;
    if (scale == 1) {
      std::memcpy(line + first_byte, row + first_byte, static_cast<std::size_t>(end_byte - first_byte));
      continue;
    }
    const int first_bit = first_byte * 8 * scale, end_bit = std::min(end_byte * 8, kInnerWidth) * scale;
    for (int bit = first_bit; bit < end_bit; ++bit) {
      const int x = bit / scale;
      const std::uint8_t mask = static_cast<std::uint8_t>(0x80u >> (bit % 8));
      if ((row[x / 8] >> (7 - x % 8)) & 1)
        line[bit / 8] |= mask;
      else
        line[bit / 8] &= static_cast<std::uint8_t>(~mask);
    }
    const std::size_t offset = static_cast<std::size_t>(first_bit / 8);
    const std::size_t bytes = static_cast<std::size_t>((end_bit + 7) / 8) - offset;
    for (int copy = 1; copy < scale; ++copy)
      std::memcpy(line + copy * image->bytes_per_line + offset, line + offset, bytes);
  }
}

// Whether the connection is a local socket, the only kind that carries file descriptors.
bool LocalConnection(Display* display) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  return getsockname(ConnectionNumber(display), reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
         address.ss_family == AF_UNIX;
}

}  // namespace

FramePainter::FramePainter(Display* display, int screen, int scale, unsigned long black, unsigned long white,
                           RequestRefusal& refusal)
    : display_(display), screen_(screen), scale_(scale), colours_{black, white} {
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  const unsigned int width = kInnerWidth * scale, height = kVisibleInnerRows * scale;

  int major_opcode = 0, first_event = 0, first_error = 0;
  if (XShmQueryExtension(display) && XQueryExtension(display, "MIT-SHM", &major_opcode, &first_event, &first_error)) {
    image_ = XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &segment_, width, height);
    if (image_ != nullptr) {
      const std::size_t bytes = static_cast<std::size_t>(image_->bytes_per_line) * height;
      shared_ = ShareByFileDescriptor(bytes) || ShareBySegment(bytes, major_opcode, refusal);
      if (!shared_) {
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
      }
    }
    completion_type_ = first_event + ShmCompletion;
  }
  if (image_ == nullptr) {
    // Through the connection: a bit a pixel, drawn in the GC's two colours by the server.
    image_ = XCreateImage(display, visual, 1, XYBitmap, 0, nullptr, width, height, 8, 0);
    if (image_ == nullptr) FailOutOfMemory();
    image_->bitmap_unit = 8;
    image_->bitmap_bit_order = MSBFirst;
    image_->byte_order = MSBFirst;
    image_->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image_->bytes_per_line), height));
    if (image_->data == nullptr) FailOutOfMemory();
    read_marker_ = XInternAtom(display, "_OSMINDEL_FRAME_READ", False);
    return;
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

bool FramePainter::ShareByFileDescriptor(std::size_t bytes) {
  // From version 1.2 the server takes the memory itself, as a file descriptor: no id to
  // look up, so nothing of another IPC namespace can be taken for it.
  int major = 0, minor = 0;
  Bool pixmaps = False;
  if (!XShmQueryVersion(display_, &major, &minor, &pixmaps) || (major == 1 && minor < 2) || major < 1 ||
      !LocalConnection(display_))
    return false;
  const int fd = memfd_create("osmindel-frame", MFD_CLOEXEC);
  if (fd < 0) return false;
  void* memory = ftruncate(fd, static_cast<off_t>(bytes)) == 0
                     ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                     : MAP_FAILED;
  if (memory == MAP_FAILED) {
    close(fd);
    return false;
  }
  xcb_connection_t* connection = XGetXCBConnection(display_);
  const xcb_shm_seg_t segment = xcb_generate_id(connection);
  // xcb closes the descriptor once it is sent.
  xcb_generic_error_t* error = xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, segment, fd, 0));
  if (error != nullptr) {
    std::free(error);
    munmap(memory, bytes);
    return false;
  }
  segment_.shmseg = segment;
  segment_.shmid = -1;
  segment_.shmaddr = static_cast<char*>(memory);
  segment_.readOnly = False;
  image_->data = segment_.shmaddr;
  mapped_bytes_ = bytes;
  return true;
}

bool FramePainter::ShareBySegment(std::size_t bytes, int major_opcode, RequestRefusal& refusal) {
  segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (segment_.shmid < 0) return false;
  segment_.shmaddr = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
  // Marked for removal at once: it goes when both sides have let go, even after a crash.
  shmctl(segment_.shmid, IPC_RMID, nullptr);
  if (segment_.shmaddr == reinterpret_cast<char*>(-1)) return false;
  image_->data = segment_.shmaddr;
  segment_.readOnly = False;
  // The server may refuse to attach (a connection from another machine, another user's
  // namespace): that error is the answer, not a failure. In another IPC namespace it may
  // also attach some other segment of the same id: only what it reads back tells.
  refusal = {major_opcode, false};
  XShmAttach(display_, &segment_);
  XSync(display_, False);
  bool shared = !refusal.refused;
  // A segment too small for the check's put is refused too.
  if (shared && (!ServerReadsWhatIsWritten() || refusal.refused)) {
    XShmDetach(display_, &segment_);
    XSync(display_, False);
    shared = false;
  }
  refusal = {};
  if (!shared) shmdt(segment_.shmaddr);
  return shared;
}

bool FramePainter::ServerReadsWhatIsWritten() {
  // A row of black and white in a pattern of this moment, put from the segment into a
  // pixmap and read back through the connection.
  const int width = std::min(image_->width, 64);
  const Pixmap pixmap = XCreatePixmap(display_, RootWindow(display_, screen_), width, 1, image_->depth);
  const GC gc = XCreateGC(display_, pixmap, 0, nullptr);
  const std::uint64_t pattern = static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^
                                reinterpret_cast<std::uintptr_t>(&width) ^ 0x5A5A5A5A5A5A5A5Aull;
  for (int x = 0; x < width; ++x) XPutPixel(image_, x, 0, colours_[(pattern >> x) & 1]);
  XShmPutImage(display_, pixmap, gc, image_, 0, 0, 0, 0, width, 1, False);
  XImage* seen = XGetImage(display_, pixmap, 0, 0, width, 1, AllPlanes, ZPixmap);
  bool same = seen != nullptr;
  for (int x = 0; same && x < width; ++x) same = XGetPixel(seen, x, 0) == XGetPixel(image_, x, 0);
  if (seen != nullptr) XDestroyImage(seen);
  XFreeGC(display_, gc);
  XFreePixmap(display_, pixmap);
  return same;
}

FramePainter::~FramePainter() {
  if (image_ == nullptr) return;
  if (shared_) {
    XShmDetach(display_, &segment_);
    if (mapped_bytes_ != 0)
      munmap(segment_.shmaddr, mapped_bytes_);
    else
      shmdt(segment_.shmaddr);
    image_->data = nullptr;
  }
  XDestroyImage(image_);
}

bool FramePainter::IsCompletion(const XEvent& event) {
  const bool marker = event.type == ClientMessage && read_marker_ != 0 && event.xclient.message_type == read_marker_;
  if (event.type != completion_type_ && !marker) return false;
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
  if (image_->depth == 1 && image_->format == XYBitmap) return ExpandRectBits(bitmap, rect, image_, scale_);
  if (!table32_.empty()) return ExpandRect(bitmap, rect, image_, scale_, table32_);
  if (!table16_.empty()) return ExpandRect(bitmap, rect, image_, scale_, table16_);
  if (!table8_.empty()) return ExpandRect(bitmap, rect, image_, scale_, table8_);
  // Packed 24-bit pixels and the rarer layouts: slower, but right.
  for (int y = rect.y * scale_; y < (rect.y + rect.height) * scale_; ++y)
    for (int x = rect.x * scale_; x < (rect.x + rect.width) * scale_; ++x)
      XPutPixel(image_, x, y, colours_[frames::IsWhite(bitmap, x / scale_, y / scale_) ? 1 : 0]);
}

void FramePainter::Send(const std::vector<PixelRect>& rects, Drawable drawable, GC gc, int x, int y) {
  if (!shared_) {
    XSetForeground(display_, gc, colours_[1]);  // a bit of 1 is white
    XSetBackground(display_, gc, colours_[0]);
  }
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

void FramePainter::MarkRead(Drawable window) {
  // An event with no mask goes to the window's own client once the server has handled
  // the puts before it: no frame is sent until the one before has gone through, so a slow
  // link holds one frame, not a socket buffer's worth, ahead of a key.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = read_marker_;
  event.xclient.format = 32;
  XSendEvent(display_, window, False, 0, &event);
  in_flight_ = true;
}

void FramePainter::Show(const frames::BmpFile& bitmap, Drawable drawable, GC gc, int x, int y) {
  // Scaled up, a band's unchanged columns between its changes cost more to expand and send
  // than another put does: the band is split where a quarter of a put's pixels in columns
  // lies between them (8 at scale 4, the cheapest measured). At scale 1 the bands whole,
  // then joined, came out cheaper.
  const int pixels_per_put = kXPutCostInPixels / (scale_ * scale_);
  const int split_gap = scale_ > 1 ? std::max(1, pixels_per_put / 4) : 0;
  const std::vector<PixelRect> rects = JoinNeighbours(ChangedRects(on_show_, bitmap, 8, split_gap), pixels_per_put);
  on_show_ = &bitmap;
  if (rects.empty()) return;
  if (in_flight_) WaitUntilRead();
  for (const PixelRect& rect : rects) Expand(bitmap, rect);
  Send(rects, drawable, gc, x, y);
  if (!shared_) MarkRead(drawable);
}

void FramePainter::Repaint(Drawable drawable, GC gc, int x, int y) {
  if (on_show_ == nullptr) return;
  Send({WholeFrame()}, drawable, gc, x, y);
}

}  // namespace osmindel::x11
