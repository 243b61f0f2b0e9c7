#include "bench/watch.h"

#include <poll.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <cstdlib>
#include <cstring>

#include "frames/frames.h"

namespace osmindel::bench {

namespace {

// DAMAGE requests and event, as the protocol has them.
xcb_extension_t damage_extension = {"DAMAGE", 0};
constexpr std::uint8_t kDamageQueryVersion = 0, kDamageCreate = 1, kDamageSubtract = 3;
constexpr std::uint8_t kReportNonEmpty = 3;  // one event, then none until subtracted
constexpr std::uint8_t kDamageNotify = 0;

struct QueryVersionRequest {
  std::uint8_t major_opcode, minor_opcode;
  std::uint16_t length;
  std::uint32_t client_major, client_minor;
};
struct CreateRequest {
  std::uint8_t major_opcode, minor_opcode;
  std::uint16_t length;
  std::uint32_t damage, drawable;
  std::uint8_t level, pad[3];
};
struct SubtractRequest {
  std::uint8_t major_opcode, minor_opcode;
  std::uint16_t length;
  std::uint32_t damage, repair, parts;
};

template <typename Request>
unsigned int Send(xcb_connection_t* connection, std::uint8_t minor, Request& request, bool has_reply) {
  const xcb_protocol_request_t protocol{1, &damage_extension, minor, static_cast<std::uint8_t>(has_reply ? 0 : 1)};
  iovec parts[3];
  parts[2].iov_base = &request;
  parts[2].iov_len = sizeof request;
  return xcb_send_request(connection, has_reply ? XCB_REQUEST_CHECKED : 0, parts + 2, &protocol);
}

constexpr int kClientWidth = 253, kClientHeight = 282;
constexpr int kFrameLeft = 2, kFrameTop = 2, kVisibleColumns = 249;

}  // namespace

Watcher::Watcher(const std::string& display) {
  connection_ = xcb_connect(display.c_str(), nullptr);
  if (connection_ == nullptr || xcb_connection_has_error(connection_)) return;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;

  const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &damage_extension);
  if (damage == nullptr || !damage->present) return;
  damage_opcode_ = damage->major_opcode;
  damage_event_ = damage->first_event;
  QueryVersionRequest version{0, 0, 0, 1, 1};
  xcb_generic_error_t* error = nullptr;
  void* reply = xcb_wait_for_reply(connection_, Send(connection_, kDamageQueryVersion, version, true), &error);
  std::free(error);
  if (reply == nullptr) return;
  std::free(reply);

  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);

  for (const frames::BmpFile& bmp : frames::DrawAllFrames()) {
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(frames::kFrameHeight) * kVisibleColumns);
    for (int y = 0; y < frames::kFrameHeight; ++y) {
      for (int x = 0; x < kVisibleColumns; ++x) {
        pixels.push_back(frames::IsWhite(bmp, x, y) ? 0xFFFFFF : 0x000000);
      }
    }
    expected_.push_back(std::move(pixels));
  }
  ok_ = true;
}

Watcher::~Watcher() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

void Watcher::Track(std::uint32_t window) {
  CreateRequest create{0, 0, 0, xcb_generate_id(connection_), window, kReportNonEmpty, {0, 0, 0}};
  Send(connection_, kDamageCreate, create, false);
  xcb_flush(connection_);
}

std::optional<Drawing> Watcher::NextDrawing(Clock::time_point deadline) {
  for (;;) {
    xcb_generic_event_t* event = xcb_poll_for_event(connection_);
    if (event == nullptr) {
      if (xcb_connection_has_error(connection_)) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left < 0) return std::nullopt;
      pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
      poll(&readable, 1, static_cast<int>(left) + 1);
      continue;
    }
    const Clock::time_point when = Clock::now();
    const std::uint8_t type = event->response_type & 0x7F;
    std::optional<Drawing> drawing;
    if (type == XCB_CREATE_NOTIFY) {
      const auto* created = reinterpret_cast<const xcb_create_notify_event_t*>(event);
      if (created->parent == root_) {
        last_created_ = when;
        Track(created->window);
      }
    } else if (type == XCB_MAP_NOTIFY) {
      // Drawn before the damage record existed, it would otherwise go unnoticed.
      last_mapped_ = when;
      drawing = Drawing{when, reinterpret_cast<const xcb_map_notify_event_t*>(event)->window};
    } else if (type == damage_event_ + kDamageNotify) {
      std::uint32_t drawable, damage;
      std::memcpy(&drawable, reinterpret_cast<const std::uint8_t*>(event) + 4, 4);
      std::memcpy(&damage, reinterpret_cast<const std::uint8_t*>(event) + 8, 4);
      SubtractRequest subtract{0, 0, 0, damage, 0, 0};
      Send(connection_, kDamageSubtract, subtract, false);
      xcb_flush(connection_);
      drawing = Drawing{when, drawable};
    }
    std::free(event);
    if (drawing) return drawing;
  }
}

void Watcher::Drain() {
  while (NextDrawing(Clock::now())) {
  }
}

int Watcher::HolderOnShow(std::uint32_t window) {
  xcb_generic_error_t* error = nullptr;
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      connection_,
      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, kClientWidth, kClientHeight, ~0u),
      &error);
  std::free(error);
  if (image == nullptr) return 0;
  int holder = 0;
  if (image->depth == 24 &&
      xcb_get_image_data_length(image) == kClientWidth * kClientHeight * 4) {
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
    for (std::size_t h = 0; h < expected_.size() && holder == 0; ++h) {
      const std::uint32_t* want = expected_[h].data();
      bool same = true;
      for (int y = 0; y < frames::kFrameHeight && same; ++y) {
        const std::uint32_t* row = data + (y + kFrameTop) * kClientWidth + kFrameLeft;
        for (int x = 0; x < kVisibleColumns; ++x) {
          if ((row[x] & 0xFFFFFF) != want[y * kVisibleColumns + x]) {
            same = false;
            break;
          }
        }
      }
      if (same) holder = static_cast<int>(h) + 1;
    }
  }
  std::free(image);
  return holder;
}

}  // namespace osmindel::bench
