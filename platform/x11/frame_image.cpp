#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <cstring>

#include "app/pointer.h"

// Xlib last: its macros (KeyPress, None, ...) clash with other headers.
#include "platform/x11/frame_image.h"

#include <X11/Xutil.h>

namespace osmindel {

namespace {

// Set while MIT-SHM is tried: the server may refuse to attach (a connection from another
// machine, another user's namespace); that error is the answer, not a failure.
int g_shm_major_opcode = -1;
bool g_shm_refused = false;
XErrorHandler g_previous_handler = nullptr;

int NoteShmRefusal(Display* display, XErrorEvent* error) {
  if (error->request_code == g_shm_major_opcode) {
    g_shm_refused = true;
    return 0;
  }
  return g_previous_handler(display, error);
}

// The frame's rows in the image's pixels, one byte of a row (8 pixels) at a time from a
// table of the 256 bytes' pixels; at a larger scale each pixel is repeated across, and
// each row down.
template <typename Pixel>
void ExpandRows(const frames::BmpFile& bitmap, XImage* image, int scale, const unsigned long colours[2],
                std::vector<std::uint8_t>& table_bytes) {
  if (table_bytes.empty()) {
    table_bytes.resize(256 * 8 * sizeof(Pixel));
    auto* table = reinterpret_cast<Pixel*>(table_bytes.data());
    for (int byte = 0; byte < 256; ++byte)
      for (int bit = 0; bit < 8; ++bit) table[byte * 8 + bit] = static_cast<Pixel>(colours[(byte >> (7 - bit)) & 1]);
  }
  const auto* table = reinterpret_cast<const Pixel*>(table_bytes.data());
  constexpr int kWholeBytes = kInnerWidth / 8, kLastPixels = kInnerWidth % 8;
  for (int y = 0; y < kVisibleInnerRows; ++y) {
    const std::uint8_t* row =
        bitmap.data() + frames::kBmpHeaderSize + (frames::kFrameHeight - 1 - y) * frames::kBmpRowBytes;
    char* line = image->data + static_cast<std::size_t>(y) * scale * image->bytes_per_line;
    auto* target = reinterpret_cast<Pixel*>(line);
    if (scale == 1) {
      for (int byte = 0; byte < kWholeBytes; ++byte) std::memcpy(target + 8 * byte, table + 8 * row[byte], 8 * sizeof(Pixel));
      std::memcpy(target + 8 * kWholeBytes, table + 8 * row[kWholeBytes], kLastPixels * sizeof(Pixel));
      continue;
    }
    for (int x = 0; x < kInnerWidth; ++x) {
      const Pixel colour = table[8 * row[x >> 3] + (x & 7)];
      for (int copy = 0; copy < scale; ++copy) *target++ = colour;
    }
    for (int copy = 1; copy < scale; ++copy)
      std::memcpy(line + copy * image->bytes_per_line, line, static_cast<std::size_t>(kInnerWidth) * scale * sizeof(Pixel));
  }
}

}  // namespace

FrameImage::FrameImage(Display* display, int screen, int scale, unsigned long black, unsigned long white)
    : display_(display), scale_(scale), colours_{black, white} {
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  const unsigned int width = kInnerWidth * scale, height = kVisibleInnerRows * scale;

  int first_event = 0, first_error = 0;
  if (XShmQueryExtension(display) &&
      XQueryExtension(display, "MIT-SHM", &g_shm_major_opcode, &first_event, &first_error)) {
    image_ = XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &segment_, width, height);
    if (image_ != nullptr) {
      segment_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height, IPC_CREAT | 0600);
      segment_.shmaddr = segment_.shmid < 0 ? reinterpret_cast<char*>(-1) : static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
      if (segment_.shmaddr != reinterpret_cast<char*>(-1)) {
        image_->data = segment_.shmaddr;
        segment_.readOnly = False;
        g_shm_refused = false;
        g_previous_handler = XSetErrorHandler(NoteShmRefusal);
        XShmAttach(display, &segment_);
        XSync(display, False);
        XSetErrorHandler(g_previous_handler);
        shared_ = !g_shm_refused;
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
    image_->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image_->bytes_per_line), height));
  }
}

FrameImage::~FrameImage() {
  if (image_ == nullptr) return;
  if (shared_) {
    XShmDetach(display_, &segment_);
    shmdt(segment_.shmaddr);
    image_->data = nullptr;
  }
  XDestroyImage(image_);
}

bool FrameImage::IsCompletion(const XEvent& event) {
  if (event.type != completion_type_) return false;
  in_flight_ = false;
  return true;
}

void FrameImage::WaitUntilRead() {
  // Only the completion is taken from the queue: every other event stays for the yield.
  XEvent event;
  XIfEvent(
      display_, &event,
      [](Display*, XEvent* candidate, XPointer self) -> Bool {
        return reinterpret_cast<FrameImage*>(self)->IsCompletion(*candidate) ? True : False;
      },
      reinterpret_cast<XPointer>(this));
}

void FrameImage::Expand(const frames::BmpFile& bitmap) {
  // Pixels are written in this machine's byte order: right as they are when the image's
  // order is the same, else through XPutPixel.
  constexpr std::uint16_t kOne = 1;
  const int own_order = *reinterpret_cast<const std::uint8_t*>(&kOne) == 1 ? LSBFirst : MSBFirst;
  switch (image_->byte_order == own_order || image_->bits_per_pixel == 8 ? image_->bits_per_pixel : 0) {
    case 32:
      ExpandRows<std::uint32_t>(bitmap, image_, scale_, colours_, eight_pixels_);
      return;
    case 16:
      ExpandRows<std::uint16_t>(bitmap, image_, scale_, colours_, eight_pixels_);
      return;
    case 8:
      ExpandRows<std::uint8_t>(bitmap, image_, scale_, colours_, eight_pixels_);
      return;
    default:  // packed 24-bit and the rarer sizes: slower, but right
      for (int y = 0; y < kVisibleInnerRows * scale_; ++y)
        for (int x = 0; x < kInnerWidth * scale_; ++x)
          XPutPixel(image_, x, y, colours_[frames::IsWhite(bitmap, x / scale_, y / scale_) ? 1 : 0]);
  }
}

void FrameImage::Show(const frames::BmpFile& bitmap, Drawable drawable, GC gc, int x, int y) {
  if (in_flight_) WaitUntilRead();
  Expand(bitmap);
  if (shared_) {
    XShmPutImage(display_, drawable, gc, image_, 0, 0, x, y, image_->width, image_->height, True);
    in_flight_ = true;
  } else {
    XPutImage(display_, drawable, gc, image_, 0, 0, x, y, image_->width, image_->height);
  }
}

}  // namespace osmindel
