#include "platform/wayland/frame_painter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include <wayland-client.h>

#include "app/frame_changes.h"
#include "app/window_rules.h"

namespace osmindel::wayland {
namespace {

constexpr std::uint32_t Grey(std::uint8_t g) { return 0xFF000000u | g << 16 | g << 8 | g; }
constexpr std::uint32_t kBlack = Grey(0), kWhite = Grey(0xFF);

}  // namespace

struct FramePainter::Buffer {
  wl_buffer* buffer = nullptr;
  std::uint32_t* pixels = nullptr;
  std::size_t bytes = 0;
  int width = 0, height = 0, block = 1, edge_height = 0;
  bool busy = false;                         // attached and not yet released by the compositor
  bool orphaned = false;                     // of an old geometry: destroyed once released
  bool painted = false;                      // the edge and the white are in it
  const frames::BmpFile* content = nullptr;  // the frame its inner area holds; null: white

  ~Buffer() {
    if (buffer != nullptr) wl_buffer_destroy(buffer);
    if (pixels != nullptr) munmap(pixels, bytes);
  }

  void Fill(int x, int y, int w, int h, std::uint32_t colour) {
    const int x1 = std::min(width, x + w), y1 = std::min(height, y + h);
    for (int row = std::max(0, y); row < y1; ++row)
      std::fill(pixels + static_cast<std::size_t>(row) * width + std::max(0, x),
                pixels + static_cast<std::size_t>(row) * width + x1, colour);
  }

  void PaintEdgeAndWhite() {
    std::fill(pixels, pixels + static_cast<std::size_t>(width) * height, kWhite);
    for (const EdgeRect& r : EdgeRects()) {
      const int top = r.y * block, bottom = std::min((r.y + r.height) * block, edge_height);
      if (bottom > top) Fill(r.x * block, top, r.width * block, bottom - top, Grey(r.grey));
    }
    painted = true;
    content = nullptr;
  }

  // Writes the rectangle `r` of the inner area from `frame` (null: white), each picture
  // pixel a block of device pixels.
  void Write(const PixelRect& r, const frames::BmpFile* frame) {
    for (int y = r.y; y < r.y + r.height; ++y) {
      const int top = (kBorder + y) * block;
      if (top >= height) break;
      std::uint32_t* row = pixels + static_cast<std::size_t>(top) * width;
      const std::uint8_t* bits = frame != nullptr ? frames::BitmapRow(*frame, y) : nullptr;
      const auto colour = [&](int x) { return bits == nullptr || frames::IsWhite(bits, x) ? kWhite : kBlack; };
      if (block == 1) {
        // Scale 1, the common case: one store a pixel (the first frame waits for these).
        const int end = std::min(r.x + r.width, width - kBorder);
        for (int x = r.x; x < end; ++x) row[kBorder + x] = colour(x);
      } else {
        for (int x = r.x; x < r.x + r.width; ++x) {
          const int left = (kBorder + x) * block;
          std::fill(row + left, row + std::min(width, left + block), colour(x));
        }
      }
      // The other device rows of the block repeat the first.
      const int left = (kBorder + r.x) * block;
      const int span = std::min(width, (kBorder + r.x + r.width) * block) - left;
      for (int k = 1; k < block && top + k < height; ++k)
        std::memcpy(row + static_cast<std::size_t>(k) * width + left, row + left,
                    static_cast<std::size_t>(span) * sizeof(std::uint32_t));
    }
  }
};

namespace {

void OnRelease(void* data, wl_buffer*) {
  auto* buffer = static_cast<FramePainter::Buffer*>(data);
  buffer->busy = false;
}
const wl_buffer_listener kBufferListener = {OnRelease};

}  // namespace

FramePainter::FramePainter(wl_shm* shm) : shm_(shm) {}
FramePainter::~FramePainter() = default;

void FramePainter::SetGeometry(int width, int height, int block, int edge_height, bool through_viewport) {
  if (edge_height <= 0 || edge_height > height) edge_height = height;
  through_viewport_ = through_viewport;
  if (width == width_ && height == height_ && block == block_ && edge_height == edge_height_) return;
  width_ = width;
  height_ = height;
  block_ = block;
  edge_height_ = edge_height;
  screen_valid_ = false;
  for (auto& buffer : buffers_) buffer->orphaned = true;
}

FramePainter::Buffer* FramePainter::FreeBuffer(const frames::BmpFile* frame, bool* all_held) {
  // Old buffers the compositor has let go are dropped; the attached one may be held still.
  std::erase_if(buffers_,
                [&](const std::unique_ptr<Buffer>& b) { return b->orphaned && !b->busy && b.get() != attached_; });
  int current = 0;
  Buffer* free = nullptr;
  for (auto& buffer : buffers_) {
    if (buffer->orphaned) continue;
    if (buffer->busy) {
      ++current;
    } else if (free == nullptr || (buffer->painted && buffer->content == frame)) {
      free = buffer.get();
    }
  }
  if (free != nullptr) return free;
  // Two are enough for a compositor that lets go of the one on screen once it has the
  // next (each is 285 KB at scale 1): while it holds both, the picture waits for a release.
  constexpr int kMostBuffers = 2;
  if (current >= kMostBuffers) {
    *all_held = true;
    return nullptr;
  }

  auto buffer = std::make_unique<Buffer>();
  buffer->width = width_;
  buffer->height = height_;
  buffer->block = block_;
  buffer->edge_height = edge_height_;
  buffer->bytes = static_cast<std::size_t>(width_) * height_ * 4;
  const int fd = memfd_create("osmindel-frame", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  if (ftruncate(fd, static_cast<off_t>(buffer->bytes)) != 0) {
    close(fd);
    return nullptr;
  }
  // Populated at once: one call in place of a page fault for each of its 70 pages.
  void* memory = mmap(nullptr, buffer->bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (memory == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  buffer->pixels = static_cast<std::uint32_t*>(memory);
  wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(buffer->bytes));
  buffer->buffer = wl_shm_pool_create_buffer(pool, 0, width_, height_, width_ * 4, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(buffer->buffer, &kBufferListener, buffer.get());
  buffers_.push_back(std::move(buffer));
  return buffers_.back().get();
}

FramePainter::Buffer* FramePainter::ReadyBuffer(const frames::BmpFile* frame, bool* all_held) {
  Buffer* buffer = FreeBuffer(frame, all_held);
  if (buffer == nullptr) return nullptr;
  if (!buffer->painted) buffer->PaintEdgeAndWhite();
  // What this buffer lacks: the changes from the frame it last held (null: the white,
  // which a buffer just painted holds already).
  if (buffer->content != frame) {
    if (frame == nullptr)
      buffer->Write(WholeFrame(), nullptr);
    else
      for (const PixelRect& r : ChangedRects(buffer->content, *frame)) buffer->Write(r, frame);
    buffer->content = frame;
  }
  return buffer;
}

void FramePainter::Prepare(const frames::BmpFile* frame) {
  bool all_held = false;
  ReadyBuffer(frame, &all_held);
}

FramePainter::Result FramePainter::Attach(wl_surface* surface, const frames::BmpFile* frame) {
  bool all_held = false;
  Buffer* buffer = ReadyBuffer(frame, &all_held);
  if (buffer == nullptr) return all_held ? Result::kAllHeld : Result::kFailed;
  wl_surface_attach(surface, buffer->buffer, 0, 0);
  // Through a fractional viewport the compositor maps the damage to its logical pixels and
  // back, and KWin was seen to leave some changed device pixels unrepainted then (stray
  // dots of earlier frames): the whole buffer is damaged there, a few hundred KB a picture.
  if (!screen_valid_ || frame == nullptr || through_viewport_) {
    wl_surface_damage_buffer(surface, 0, 0, width_, height_);
  } else if (on_screen_ != frame) {
    for (const PixelRect& r : ChangedRects(on_screen_, *frame))
      wl_surface_damage_buffer(surface, (kBorder + r.x) * block_, (kBorder + r.y) * block_, r.width * block_,
                               r.height * block_);
  }
  buffer->busy = true;
  attached_ = buffer;
  on_screen_ = frame;
  screen_valid_ = true;
  return Result::kAttached;
}

}  // namespace osmindel::wayland
