#include "bench/bare_window.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace osmindel::bench {

namespace {

constexpr int kRows = frames::kFrameHeight;

// Mirrors a byte, bit 0 trading places with bit 7: 0xB0 (10110000) becomes 0x0D (00001101).
std::uint8_t Reversed(std::uint8_t byte) {
  std::uint8_t out = 0;
  for (int bit = 0; bit < 8; ++bit) out |= ((byte >> bit) & 1) << (7 - bit);
  return out;
}

// An XYBitmap image over `rows` (TopDownRows), in the display's own bit order when it is
// one Xlib need not convert.
XImage* BitmapImage(Display* display, std::uint8_t* rows) {
  // The image only points at `rows`, which must stay alive while it is in use. XDestroyImage would
  // free them as well, so the owners clear `data` before calling it.
  XImage* image = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 1, XYBitmap, 0,
                               reinterpret_cast<char*>(rows), frames::kFrameWidth, kRows, 32,
                               static_cast<int>(frames::kBmpRowBytes));
  if (image == nullptr) Fail("cannot make a bitmap image");
  return image;
}

bool NativeLsbBitmaps(Display* display) {
  return BitmapBitOrder(display) == LSBFirst && ImageByteOrder(display) == LSBFirst;
}

// Describes to Xlib the order RowsFor has produced, so both must rest on the same test. Bit and
// byte order are set alike, which makes the bytes run left to right whatever the size of the
// bitmap unit.
void FixBitOrder(Display* display, XImage* image) {
  if (NativeLsbBitmaps(display)) {
    image->bitmap_bit_order = LSBFirst;
    image->byte_order = LSBFirst;
  } else {
    image->bitmap_bit_order = MSBFirst;
    image->byte_order = MSBFirst;
  }
}

// A frame's leftmost pixel is the top bit of its byte; a display that wants it in the lowest bit
// gets each byte mirrored here, once, rather than at each showing.
std::vector<std::uint8_t> RowsFor(Display* display, const frames::BmpFile& bmp) {
  std::vector<std::uint8_t> rows = TopDownRows(bmp);
  if (NativeLsbBitmaps(display))
    for (std::uint8_t& byte : rows) byte = Reversed(byte);
  return rows;
}

// (a) The 36 frames as depth-1 pixmaps in the server; a frame is one XCopyPlane, which
// turns the set bits into the GC's foreground (white) and the others into its background.
class CopyPlanePainter : public FramePainter {
 public:
  CopyPlanePainter(BareWindow& window, const std::vector<frames::BmpFile>& bitmaps) : window_(window) {
    Display* display = window.display();
    for (const frames::BmpFile& bmp : bitmaps) {
      const Pixmap pixmap = XCreatePixmap(display, window.window(), frames::kFrameWidth, kRows, 1);
      // A GC works only on drawables of the depth it was made for, so the window's GC cannot draw
      // into a 1-bit pixmap. The first pixmap serves to make one that fits them all.
      if (plane_gc_ == nullptr) {
        XGCValues values;
        // Foreground 1 and background 0 store the bits unchanged; swapped, they would invert each
        // frame.
        values.foreground = 1;
        values.background = 0;
        plane_gc_ = XCreateGC(display, pixmap, GCForeground | GCBackground, &values);
      }
      std::vector<std::uint8_t> rows = RowsFor(display, bmp);
      XImage* image = BitmapImage(display, rows.data());
      FixBitOrder(display, image);
      XPutImage(display, pixmap, plane_gc_, image, 0, 0, 0, 0, frames::kFrameWidth, kRows);
      image->data = nullptr;
      XDestroyImage(image);
      pixmaps_.push_back(pixmap);
    }
    // Waits until the server has taken in the uploads, so that their cost does not fall on the
    // first Show.
    XSync(display, False);
  }
  ~CopyPlanePainter() override {
    for (const Pixmap pixmap : pixmaps_) XFreePixmap(window_.display(), pixmap);
    XFreeGC(window_.display(), plane_gc_);
  }

  void Show(int index) override {
    XCopyPlane(window_.display(), pixmaps_[index], window_.window(), window_.gc(), 0, 0, kInnerWidth, kRows, kBorder,
               kBorder, 1);
  }

 private:
  BareWindow& window_;
  GC plane_gc_ = nullptr;
  std::vector<Pixmap> pixmaps_;
};

// (c) The frame's rows sent as they are, an XYBitmap image the server paints with the
// GC's foreground and background. The rows are kept top-down, in the display's bit
// order: as many bytes as the bitmaps.
class PutImagePainter : public FramePainter {
 public:
  PutImagePainter(BareWindow& window, const std::vector<frames::BmpFile>& bitmaps) : window_(window) {
    for (const frames::BmpFile& bmp : bitmaps) rows_.push_back(RowsFor(window.display(), bmp));
    // One XImage serves all the frames, since Show only changes its data pointer. It starts on the
    // first frame's rows, so `bitmaps` must not be empty.
    image_ = BitmapImage(window.display(), rows_[0].data());
    FixBitOrder(window.display(), image_);
  }
  ~PutImagePainter() override {
    image_->data = nullptr;
    XDestroyImage(image_);
  }

  void Show(int index) override {
    image_->data = reinterpret_cast<char*>(rows_[index].data());
    XPutImage(window_.display(), window_.window(), window_.gc(), image_, 0, 0, kBorder, kBorder, kInnerWidth, kRows);
  }

 private:
  BareWindow& window_;
  std::vector<std::vector<std::uint8_t>> rows_;
  XImage* image_ = nullptr;
};

// The shared image both MIT-SHM paths draw into: one at a time, so each Show waits for
// the server's completion of the one before.
class ShmPainter : public FramePainter {
 public:
  ShmPainter(BareWindow& window, int depth, int format) : window_(window) {
    Display* display = window.display();
    if (!XShmQueryExtension(display)) Fail("no MIT-SHM extension");
    // The server assigns each extension its event numbers, so this type is known only at run time.
    completion_ = XShmGetEventBase(display) + ShmCompletion;
    image_ = XShmCreateImage(display, DefaultVisual(display, window.screen()), static_cast<unsigned>(depth), format,
                             nullptr, &segment_, kInnerWidth, kRows);
    if (image_ == nullptr) Fail("cannot make a shared image");
    // Sized from the line length that XShmCreateImage chose, which includes its padding, and not
    // from the width.
    segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * kRows, IPC_CREAT | 0600);
    if (segment_.shmid < 0) Fail("cannot make shared memory");
    segment_.shmaddr = image_->data = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    // The server only reads the frames, so it may attach the segment read-only.
    segment_.readOnly = True;
    if (!XShmAttach(display, &segment_)) Fail("cannot attach shared memory");
    // XShmAttach merely queues a request. The server must have attached before the next line marks
    // the segment for removal, as some systems refuse later attachments.
    XSync(display, False);
    shmctl(segment_.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  }
  ~ShmPainter() override {
    // The server detaches first, and the sync waits for that, before this process unmaps the
    // memory.
    XShmDetach(window_.display(), &segment_);
    XSync(window_.display(), False);
    shmdt(segment_.shmaddr);
    image_->data = nullptr;
    XDestroyImage(image_);
  }

  void Show(int index) override {
    if (pending_) {
      XEvent event;
      // Takes only the completion and leaves other events queued in their order; it blocks until
      // one arrives.
      XIfEvent(window_.display(), &event, &IsCompletion, reinterpret_cast<XPointer>(this));
      pending_ = false;
    }
    // When nothing was sent no completion will come, so pending_ must stay false or the next Show
    // would wait for ever.
    pending_ = Send(index);
  }

  // A loop that reads events itself must offer them here: a completion it kept would be gone from
  // the queue that Show searches.
  bool Take(const XEvent& event) override {
    if (event.type != completion_) return false;
    pending_ = false;
    return true;
  }

 protected:
  virtual void Fill(int index) = 0;
  // Fills the image with frame `index` and puts it; false if nothing was sent.
  virtual bool Send(int index) {
    Fill(index);
    Put(0, 0, kInnerWidth, kRows);
    return true;
  }
  // One put of the image's rectangle, asking for the completion.
  void Put(int x, int y, int width, int height) {
    // The rectangle has the same place in the image and in the frame; only the window position is
    // shifted by the border. The final True requests the completion event.
    XShmPutImage(window_.display(), window_.window(), window_.gc(), image_, x, y, kBorder + x, kBorder + y,
                 static_cast<unsigned>(width), static_cast<unsigned>(height), True);
  }
  XImage* image() const { return image_; }
  BareWindow& window() const { return window_; }

 private:
  // Xlib calls this while searching its queue, so it may look at the event but must not call Xlib.
  static Bool IsCompletion(Display*, XEvent* event, XPointer self) {
    return event->type == reinterpret_cast<ShmPainter*>(self)->completion_;
  }

  BareWindow& window_;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
  int completion_ = 0;
  bool pending_ = false;
};

// (b) One frame at a time expanded into the window's pixels in shared memory.
class ShmPixelsPainter : public ShmPainter {
 public:
  ShmPixelsPainter(BareWindow& window, const std::vector<frames::BmpFile>& bitmaps)
      : ShmPainter(window, DefaultDepth(window.display(), window.screen()), ZPixmap),
        bitmaps_(bitmaps),
        expander_(static_cast<std::uint32_t>(WhitePixel(window.display(), window.screen())),
                  static_cast<std::uint32_t>(BlackPixel(window.display(), window.screen()))) {
    // The expander writes whole 32-bit words. A 24-bit depth usually passes, as its pixels are
    // commonly stored in 32 bits.
    if (image()->bits_per_pixel != 32) Fail("the shared-pixels path needs 32 bits a pixel");
  }

 private:
  void Fill(int index) override {
    // The last argument is the line length in pixels, hence bytes_per_line divided by 4.
    expander_.Expand(bitmaps_[index], reinterpret_cast<std::uint32_t*>(image()->data), image()->bytes_per_line / 4);
  }

 protected:
  const FrameExpander& expander() const { return expander_; }

 private:
  // A reference, not a copy: the caller's frames must live as long as the painter.
  const std::vector<frames::BmpFile>& bitmaps_;
  FrameExpander expander_;
};

// (e, f, g) Only what differs from the frame on show: each changed band put alone, the
// bands joined as the program joins them, or one put clipped to the bands.
class ShmChangesPainter : public ShmPixelsPainter {
 public:
  ShmChangesPainter(BareWindow& window, const std::vector<frames::BmpFile>& bitmaps, FramePath path)
      : ShmPixelsPainter(window, bitmaps), bitmaps_(bitmaps), path_(path) {}

 private:
  // Relies on the shared image still holding what earlier calls expanded into it, so only the
  // rectangles that differ are written again.
  bool Send(int index) override {
    const frames::BmpFile& next = bitmaps_[index];
    std::vector<PixelRect> rects = ChangedRects(on_show_, next);
    on_show_ = &next;
    if (rects.empty()) return false;
    // Joining sends some unchanged pixels in exchange for fewer requests. It comes before the
    // expansion, so those extra pixels are filled from the new frame too.
    if (path_ == FramePath::kShmJoined) rects = JoinNeighbours(rects, kXPutCostInPixels);
    auto* pixels = reinterpret_cast<std::uint32_t*>(image()->data);
    for (const PixelRect& rect : rects) expander().ExpandRect(next, rect, pixels, image()->bytes_per_line / 4);
    if (path_ != FramePath::kShmClipped) {
      for (const PixelRect& rect : rects) Put(rect.x, rect.y, rect.width, rect.height);
      return true;
    }
    std::vector<XRectangle> clip;
    // The bounds start crossed over, so the first rectangle sets both.
    int left = kInnerWidth, right = 0;
    for (const PixelRect& rect : rects) {
      clip.push_back({static_cast<short>(rect.x), static_cast<short>(rect.y), static_cast<unsigned short>(rect.width),
                      static_cast<unsigned short>(rect.height)});
      left = std::min(left, rect.x);
      right = std::max(right, rect.x + rect.width);
    }
    // The rectangles are in frame coordinates and the clip origin moves them by the border.
    // YXBanded promises the server that they are sorted in bands from top to bottom, so the order
    // of `rects` must be kept.
    XSetClipRectangles(window().display(), window().gc(), kBorder, kBorder, clip.data(), static_cast<int>(clip.size()),
                       YXBanded);
    // One put of the box around all the bands, which also needs them sorted: a first band at row
    // 10 and a last one at row 40, 8 high, give a height of 40 + 8 - 10 = 38.
    Put(left, rects.front().y, right - left, rects.back().y + rects.back().height - rects.front().y);
    // The GC is shared with whatever else draws in the window, and a clip left on it would confine
    // that drawing to these bands.
    XSetClipMask(window().display(), window().gc(), None);
    return true;
  }

  const std::vector<frames::BmpFile>& bitmaps_;
  const FramePath path_;
  // The frame last passed to Send, pointing into bitmaps_; null until the first one.
  const frames::BmpFile* on_show_ = nullptr;
};

// (d) The frame's 1-bit rows copied into a shared XYBitmap image (no expansion on the client).
class ShmBitmapPainter : public ShmPainter {
 public:
  ShmBitmapPainter(BareWindow& window, const std::vector<frames::BmpFile>& bitmaps) : ShmPainter(window, 1, XYBitmap) {
    for (const frames::BmpFile& bmp : bitmaps) rows_.push_back(RowsFor(window.display(), bmp));
    FixBitOrder(window.display(), image());
  }

 private:
  void Fill(int index) override {
    const int line = image()->bytes_per_line;
    // Copies row by row because Xlib chose the shared image's line length, which need not equal
    // the frame's; the shorter of the two bounds each copy.
    for (int y = 0; y < kRows; ++y)
      std::memcpy(image()->data + y * line, rows_[index].data() + y * frames::kBmpRowBytes,
                  static_cast<std::size_t>(std::min<int>(line, frames::kBmpRowBytes)));
  }

  std::vector<std::vector<std::uint8_t>> rows_;
};

}  // namespace

const char* FramePathName(FramePath path) {
  switch (path) {
    case FramePath::kCopyPlane: return "copyplane";
    case FramePath::kShmPutImage: return "shm";
    case FramePath::kPutImage: return "putimage";
    case FramePath::kShmPutBitmap: return "shmbitmap";
    case FramePath::kShmBands: return "shmbands";
    case FramePath::kShmJoined: return "shmjoined";
    case FramePath::kShmClipped: return "shmclipped";
  }
  // Reached only by a value that has no case above.
  return "?";
}

void Fail(const char* what) {
  std::fprintf(stderr, "osmindel bench window: %s\n", what);
  std::exit(1);
}

BareWindow::BareWindow(const char* caption) {
  display_ = XOpenDisplay(nullptr);
  if (display_ == nullptr) Fail("cannot connect to the X display");
  screen_ = DefaultScreen(display_);
  const unsigned long white = WhitePixel(display_, screen_), black = BlackPixel(display_, screen_);
  window_ =
      XCreateSimpleWindow(display_, RootWindow(display_, screen_), 0, 0, kClientWidth, kClientHeight, 0, black, white);
  XStoreName(display_, window_, caption);
  XSizeHints size{};
  size.flags = PMinSize | PMaxSize;
  size.min_width = size.max_width = kClientWidth;
  size.min_height = size.max_height = kClientHeight;
  XSetWMNormalHints(display_, window_, &size);
  XSelectInput(display_, window_,
               ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                   StructureNotifyMask | FocusChangeMask);
  XGCValues values;
  values.foreground = white;  // a set bit of a frame is white
  values.background = black;
  values.graphics_exposures = False;
  gc_ = XCreateGC(display_, window_, GCForeground | GCBackground | GCGraphicsExposures, &values);
  XMapWindow(display_, window_);
  for (XEvent event;;) {
    XNextEvent(display_, &event);
    if (event.type == Expose) break;
  }
}

// Closing the connection also releases the window and the GC on the server.
BareWindow::~BareWindow() { XCloseDisplay(display_); }

std::unique_ptr<FramePainter> MakePainter(FramePath path, BareWindow& window,
                                          const std::vector<frames::BmpFile>& bitmaps) {
  switch (path) {
    case FramePath::kCopyPlane: return std::make_unique<CopyPlanePainter>(window, bitmaps);
    case FramePath::kShmPutImage: return std::make_unique<ShmPixelsPainter>(window, bitmaps);
    case FramePath::kPutImage: return std::make_unique<PutImagePainter>(window, bitmaps);
    case FramePath::kShmPutBitmap: return std::make_unique<ShmBitmapPainter>(window, bitmaps);
    // These three share one class, whose Send tells them apart by `path`.
    case FramePath::kShmBands:
    case FramePath::kShmJoined:
    case FramePath::kShmClipped: return std::make_unique<ShmChangesPainter>(window, bitmaps, path);
  }
  return nullptr;
}

}  // namespace osmindel::bench
