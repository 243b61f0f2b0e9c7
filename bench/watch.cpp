#include "bench/watch.h"

#include <poll.h>
#include <sys/uio.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "app/window_rules.h"
// The protocols' wire formats, last: their macros name X types.
#include <X11/Xprotostr.h>
#include <X11/extensions/damageproto.h>
#include <X11/extensions/xtestproto.h>
#include "frames/frames.h"

namespace osmindel::bench {

namespace {

// The DAMAGE and XTest requests, as their protocol headers have them.
xcb_extension_t damage_extension = {"DAMAGE", 0};
xcb_extension_t test_extension = {"XTEST", 0};

// XCB keeps the two iovecs before the one it is handed for its own use, hence three entries and a
// pointer to the last. It also fills in the opcodes and the length, which is why callers leave
// those fields 0. A request with a reply is sent checked, so that its error comes back to the wait
// for that reply and not among the events.
template <typename Request>
unsigned int Send(xcb_connection_t* connection, xcb_extension_t* extension, std::uint8_t minor, Request& request,
                  bool has_reply) {
  const xcb_protocol_request_t protocol{1, extension, minor, static_cast<std::uint8_t>(has_reply ? 0 : 1)};
  iovec parts[3];
  parts[2].iov_base = &request;
  parts[2].iov_len = sizeof request;
  return xcb_send_request(connection, has_reply ? XCB_REQUEST_CHECKED : 0, parts + 2, &protocol);
}

// Inner rows that together tell every holder from every other: each next one the row that
// splits the holders still alike into the most groups.
std::vector<int> TellingRows(const std::vector<std::vector<std::uint32_t>>& expected) {
  std::vector<int> rows;
  std::vector<int> group(expected.size(), 0);  // holders alike so far share a group
  for (std::size_t groups = 1; groups < expected.size();) {
    int best_row = -1;
    std::vector<int> best_group;
    for (int y = 0; y < kVisibleInnerRows; ++y) {
      std::map<std::pair<int, std::vector<std::uint32_t>>, int> ids;
      std::vector<int> split;
      for (std::size_t h = 0; h < expected.size(); ++h) {
        const auto row = expected[h].begin() + static_cast<std::ptrdiff_t>(y) * kInnerWidth;
        split.push_back(
            ids.try_emplace({group[h], {row, row + kInnerWidth}}, static_cast<int>(ids.size())).first->second);
      }
      if (ids.size() > groups) {
        groups = ids.size();
        best_row = y;
        best_group = std::move(split);
      }
    }
    if (best_row < 0) break;  // alike holders: no row tells them apart
    rows.push_back(best_row);
    group = std::move(best_group);
  }
  return rows;
}

}  // namespace

Watcher::Watcher(const std::string& display) {
  connection_ = xcb_connect(display.c_str(), nullptr);
  if (connection_ == nullptr || xcb_connection_has_error(connection_)) return;
  root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;

  const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &damage_extension);
  if (damage == nullptr || !damage->present) return;
  damage_event_ = damage->first_event;
  xDamageQueryVersionReq version{0, 0, 0, 1, 1};
  xcb_generic_error_t* error = nullptr;
  void* reply = xcb_wait_for_reply(connection_,
                                   Send(connection_, &damage_extension, X_DamageQueryVersion, version, true), &error);
  std::free(error);
  if (reply == nullptr) return;
  std::free(reply);
  const xcb_query_extension_reply_t* test = xcb_get_extension_data(connection_, &test_extension);
  if (test == nullptr || !test->present) return;

  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection_);

  for (const frames::BmpFile& bmp : frames::DrawAllFrames()) {
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(kVisibleInnerRows) * kInnerWidth);
    for (int y = 0; y < kVisibleInnerRows; ++y) {
      for (int x = 0; x < kInnerWidth; ++x) {
        pixels.push_back(frames::IsWhite(bmp, x, y) ? 0xFFFFFF : 0x000000);
      }
    }
    expected_.push_back(std::move(pixels));
  }
  telling_rows_ = TellingRows(expected_);
  ok_ = true;
}

Watcher::~Watcher() {
  if (connection_ != nullptr) xcb_disconnect(connection_);
}

void Watcher::Track(std::uint32_t window) {
  placed_window_ = 0;  // a new window may take the number of one gone
  // One event, then none until subtracted.
  xDamageCreateReq create{0, 0, 0, xcb_generate_id(connection_), window, XDamageReportNonEmpty, 0, 0};
  Send(connection_, &damage_extension, X_DamageCreate, create, false);
  xcb_flush(connection_);
}

// Queued events are taken before the clock is looked at, so a drawing already received is returned
// even when the deadline has passed. Without one, the result is empty on a timeout or a broken
// connection.
std::optional<Drawing> Watcher::NextDrawing(Clock::time_point deadline) {
  for (;;) {
    xcb_generic_event_t* event = xcb_poll_for_event(connection_);
    if (event == nullptr) {
      if (xcb_connection_has_error(connection_)) return std::nullopt;
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left < 0) return std::nullopt;
      pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
      // The milliseconds left are cut toward zero, so the extra one keeps 0.4 ms from becoming a
      // poll of 0 that spins. A deadline missed by less than a millisecond also counts as 0 and
      // still gets this short wait.
      poll(&readable, 1, static_cast<int>(left) + 1);
      continue;
    }
    const Clock::time_point when = Clock::now();
    // The top bit only marks an event sent by another client, so it is masked off before the types
    // are compared.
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
    } else if (type == damage_event_ + XDamageNotify) {
      const auto* notify = reinterpret_cast<const xDamageNotifyEvent*>(event);
      // The two zeros at the end mean no region, which clears all the damage so that the next
      // drawing raises a new event. The flush sends this off before the caller gets the drawing.
      xDamageSubtractReq subtract{0, 0, 0, notify->damage, 0, 0};
      Send(connection_, &damage_extension, X_DamageSubtract, subtract, false);
      xcb_flush(connection_);
      drawing = Drawing{when, notify->drawable};
    }
    std::free(event);
    if (drawing) return drawing;
  }
}

// Each drawing found sets a new deadline, so this ends only after about a millisecond without one.
void Watcher::Drain() {
  while (NextDrawing(Clock::now())) {
  }
}

// Returns the holder, counted from 1, whose frame matches the window exactly, or 0 when none does
// or the window cannot be read. The size must be the same whole multiple of the client area both
// ways.
int Watcher::HolderOnShow(std::uint32_t window) {
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
  if (geometry == nullptr) return 0;
  const int width = geometry->width, height = geometry->height, scale = width / kClientWidth;
  std::free(geometry);
  if (scale < 1 || width != scale * kClientWidth || height != scale * kClientHeight) return 0;
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr);
  if (image == nullptr) return 0;
  int holder = 0;
  if (image->depth == 24 && xcb_get_image_data_length(image) == width * height * 4) {
    // At scale 2 the index computed below lands on screen row 2 * (kBorder + y) and column 2 *
    // (kBorder + x). The unused top byte is masked off, as its content is not part of the colour.
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
    // Each picture pixel's top-left screen pixel.
    const auto at = [&](int x, int y) { return data[((kBorder + y) * width + kBorder + x) * scale] & 0xFFFFFF; };
    for (std::size_t h = 0; h < expected_.size() && holder == 0; ++h) {
      const std::uint32_t* want = expected_[h].data();
      bool same = true;
      for (int y = 0; y < kVisibleInnerRows && same; ++y)
        for (int x = 0; x < kInnerWidth && same; ++x) same = at(x, y) == want[y * kInnerWidth + x];
      if (same) holder = static_cast<int>(h) + 1;
    }
  }
  std::free(image);
  return holder;
}

int Watcher::HolderOnShowQuickly(std::uint32_t window) {
  if (window != quick_window_) {
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (geometry == nullptr) return 0;
    const int scale = geometry->width / kClientWidth;
    const bool shaped =
        scale >= 1 && geometry->width == scale * kClientWidth && geometry->height == scale * kClientHeight;
    std::free(geometry);
    if (!shaped) return 0;
    quick_window_ = window;
    quick_scale_ = scale;
  }
  const int scale = quick_scale_, width = kClientWidth * scale;
  std::vector<xcb_get_image_cookie_t> asked;
  for (const int y : telling_rows_) {
    asked.push_back(xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0,
                                  static_cast<std::int16_t>((kBorder + y) * scale), static_cast<std::uint16_t>(width),
                                  1, ~0u));
  }
  std::vector<bool> alike(expected_.size(), true);  // the holders every row read so far matches
  bool read = true;
  for (std::size_t i = 0; i < asked.size(); ++i) {
    xcb_get_image_reply_t* image = xcb_get_image_reply(connection_, asked[i], nullptr);
    read = read && image != nullptr && image->depth == 24 && xcb_get_image_data_length(image) == width * 4;
    if (read) {
      const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
      const int y = telling_rows_[i];
      for (std::size_t h = 0; h < expected_.size(); ++h) {
        const std::uint32_t* want = expected_[h].data() + static_cast<std::ptrdiff_t>(y) * kInnerWidth;
        for (int x = 0; x < kInnerWidth && alike[h]; ++x)
          alike[h] = (data[(kBorder + x) * scale] & 0xFFFFFF) == want[x];
      }
    }
    std::free(image);
  }
  if (!read) {
    quick_window_ = 0;
    return 0;
  }
  const auto found = std::find(alike.begin(), alike.end(), true);
  return found == alike.end() || std::find(found + 1, alike.end(), true) != alike.end()
             ? 0
             : static_cast<int>(found - alike.begin()) + 1;
}

// For a motion, detail 0 makes the coordinates absolute on the root; for buttons and keys it is
// the button number or keycode. The time field stays 0, so the server acts without delay.
void Watcher::FakeInput(std::uint8_t type, std::uint8_t detail, std::int16_t x, std::int16_t y) {
  xXTestFakeInputReq request{};
  request.type = type;
  request.detail = detail;
  request.root = root_;
  request.rootX = x;
  request.rootY = y;
  Send(connection_, &test_extension, X_XTestFakeInput, request, false);
  xcb_flush(connection_);
}

void Watcher::MovePointer(std::uint32_t window, int x, int y) {
  // Where the window lies, asked once a window: no window manager moves it, and a round
  // trip a move would load the server that is being measured.
  if (window != placed_window_) {
    xcb_translate_coordinates_reply_t* on_root = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
    // On failure placed_window_ is left as it was, so the next move asks again.
    if (on_root == nullptr) return;
    placed_window_ = window;
    window_x_ = on_root->dst_x;
    window_y_ = on_root->dst_y;
    std::free(on_root);
  }
  FakeInput(XCB_MOTION_NOTIFY, 0, static_cast<std::int16_t>(window_x_ + x), static_cast<std::int16_t>(window_y_ + y));
}

void Watcher::Button(int button, bool down) {
  FakeInput(down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button));
}

// Types one symbol by finding a key that carries it and pressing and releasing that key, with
// Shift held around it if the symbol sits on the shifted level.
void Watcher::TypeKey(std::uint32_t keysym) {
  constexpr std::uint32_t kShiftL = 0xFFE1;
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  const int first = setup->min_keycode, count = setup->max_keycode - first + 1;
  if (keysyms_.empty()) {
    // Read once, so that a key's round trip for it is not part of a measured latency.
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, setup->min_keycode, static_cast<std::uint8_t>(count)),
        nullptr);
    if (mapping == nullptr) return;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    keysyms_per_key_ = mapping->keysyms_per_keycode;
    keysyms_.assign(symbols, symbols + count * keysyms_per_key_);
    std::free(mapping);
  }
  const int per_key = keysyms_per_key_;
  // The first key with the symbol on its plain or shifted level, and the first Shift key.
  int key = 0, shift = 0;
  bool shifted = false;
  // The table is flat, per_key symbols to a keycode: with first 8 and per_key 7, index 15 is
  // keycode 10, level 1, which needs Shift.
  for (int i = 0; i < count * per_key; ++i) {
    if (key == 0 && i % per_key < 2 && keysyms_[i] == keysym) key = first + i / per_key, shifted = i % per_key == 1;
    if (shift == 0 && i % per_key == 0 && keysyms_[i] == kShiftL) shift = first + i / per_key;
  }
  // Nothing is sent unless the whole stroke can be, so a missing Shift key never leads to the
  // wrong symbol.
  if (key == 0 || (shifted && shift == 0)) return;
  if (shifted) FakeInput(XCB_KEY_PRESS, static_cast<std::uint8_t>(shift));
  FakeInput(XCB_KEY_PRESS, static_cast<std::uint8_t>(key));
  FakeInput(XCB_KEY_RELEASE, static_cast<std::uint8_t>(key));
  if (shifted) FakeInput(XCB_KEY_RELEASE, static_cast<std::uint8_t>(shift));
}

}  // namespace osmindel::bench
