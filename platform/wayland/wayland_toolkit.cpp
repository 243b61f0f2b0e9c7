#include "platform/wayland/wayland_toolkit.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include <wayland-client.h>

#include "app/pointer.h"
#include "app/window_rules.h"
#include "fractional-scale-v1-client-protocol.h"
#include "platform/monotonic_clock.h"
#include "platform/wayland/decorations.h"
#include "platform/wayland/frame_painter.h"
#include "platform/wayland/keyboard.h"
#include "platform/wayland/surface_geometry.h"
#include "viewporter-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace osmindel::wayland {
namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "osmindel: %s\n", what.c_str());
  std::exit(1);
}

std::int64_t Now() { return MonotonicNanos(); }

struct Output {
  wl_output* output = nullptr;
  std::uint32_t name = 0;
  int scale = 1;
};

}  // namespace

struct WaylandToolkit::Window : Decorations::Listener {
  struct WaylandPicture : Picture {
    const frames::BmpFile* bitmap = nullptr;
  };

  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* wm_base = nullptr;
  wl_seat* seat = nullptr;
  wl_keyboard* keyboard_device = nullptr;
  wl_pointer* pointer_device = nullptr;
  zxdg_decoration_manager_v1* decoration_manager = nullptr;
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractional_manager = nullptr;
  std::vector<Output> outputs;

  wl_surface* surface = nullptr;
  xdg_surface* shell_surface = nullptr;
  xdg_toplevel* toplevel = nullptr;
  zxdg_toplevel_decoration_v1* decoration = nullptr;
  std::unique_ptr<Decorations> decorations;  // libdecor's, where no decoration is offered
  wp_viewport* viewport = nullptr;
  wp_fractional_scale_v1* fractional = nullptr;
  std::vector<wl_output*> entered;  // the outputs the surface is on

  std::optional<FramePainter> painter;
  Keyboard keyboard;
  std::optional<PointerTranslator> pointer;
  WindowEvents* events = nullptr;

  std::span<const frames::BmpFile> bitmaps;
  std::vector<WaylandPicture> pictures;
  const WaylandPicture* on_show = nullptr;

  int requested_scale = 1;
  int fractional_120 = 0;       // the compositor's fractional scale; 0: none sent
  SurfaceGeometry geometry{0};  // block 0: none yet

  bool configured = false;
  // A picture waits for a buffer the compositor lets go, or an acknowledged configure for
  // its commit.
  bool present_pending = false;
  bool activated = false;
  bool activate_pending = false;
  std::int64_t configured_at = 0;         // the first configure's acknowledgement; 0: none yet
  int asked_width = 0, asked_height = 0;  // the size the compositor last asked for; 0: none
  // The pointer is on the picture's own surface, not on libdecor's title bar, borders or
  // any other surface of the program's.
  bool pointer_on_picture = false;
  std::uint32_t buttons_held = 0;  // bit 0 left, 1 right, 2 middle
  double pointer_x = 0, pointer_y = 0;
  // The frame callback of the last picture committed: until it is done, the compositor
  // takes no other.
  wl_callback* frame_callback = nullptr;

  void SizeAsked(int width, int height) override;
  void Configured(bool activated) override;
  void CloseRequested() override;
  void CommitRequested() override;
  void Connect();
  void CreateWindow();
  // The geometry for the outputs' scales and the size asked for, presented at once unless
  // `present` is false (a configure's own commit follows).
  void UpdateGeometry(bool present = true);
  void Present();
  void PrepareNextBuffer();
  void Flush();
  void DispatchPending();
  void DeliverKeys(const std::vector<std::int16_t>& codes);
  void DeliverRepeats();
  // With a read prepared (wl_display_prepare_read): sends what is queued, waits up to
  // `timeout` (null: for as long as it takes) for the connection, then reads what came or
  // cancels the read (`*timed_out` set, if given). The read's result: negative when the
  // connection failed.
  int ReadPrepared(const timespec* timeout, bool* timed_out = nullptr);
  void CheckConnection(int result);
  // Dispatches what is queued, or reads and dispatches what arrives by `deadline`.
  void DispatchBy(std::int64_t deadline);
};

namespace {
// A compositor that activates the window does so as soon as it maps it: one without a
// seat, or that never activates a new window, gets the animation this long after the
// first configure was acknowledged.
constexpr std::int64_t kActivationWaitNanos = 1'000'000'000;

using Window = WaylandToolkit::Window;

// --- The registry: every global this window uses. ---

void OnOutputGeometry(void*, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                      int32_t) {}
void OnOutputMode(void*, wl_output*, uint32_t, int32_t, int32_t, int32_t) {}
void OnOutputDone(void* data, wl_output*) { static_cast<Window*>(data)->UpdateGeometry(); }
void OnOutputScale(void* data, wl_output* output, int32_t factor) {
  auto* w = static_cast<Window*>(data);
  for (Output& o : w->outputs)
    if (o.output == output) o.scale = std::max(1, factor);
}
const wl_output_listener kOutputListener = {OnOutputGeometry, OnOutputMode, OnOutputDone,
                                            OnOutputScale,    nullptr,      nullptr};  // name, description: v4

void OnPing(void*, xdg_wm_base* base, uint32_t serial) { xdg_wm_base_pong(base, serial); }
const xdg_wm_base_listener kWmBaseListener = {OnPing};

void OnSeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities);
void OnSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener kSeatListener = {OnSeatCapabilities, OnSeatName};

void OnGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* w = static_cast<Window*>(data);
  const std::string_view i(interface);
  auto bind = [&](const wl_interface* type, uint32_t highest) {
    return wl_registry_bind(registry, name, type, std::min(version, highest));
  };
  if (i == wl_compositor_interface.name && version >= 4) {
    w->compositor = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
  } else if (i == wl_shm_interface.name) {
    w->shm = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
  } else if (i == xdg_wm_base_interface.name) {
    w->wm_base = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
    xdg_wm_base_add_listener(w->wm_base, &kWmBaseListener, w);
  } else if (i == wl_seat_interface.name && w->seat == nullptr && version >= 4) {
    w->seat = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
    wl_seat_add_listener(w->seat, &kSeatListener, w);
  } else if (i == wl_output_interface.name && version >= 2) {
    auto* output = static_cast<wl_output*>(bind(&wl_output_interface, 2));
    w->outputs.push_back({output, name, 1});
    wl_output_add_listener(output, &kOutputListener, w);
  } else if (i == zxdg_decoration_manager_v1_interface.name) {
    w->decoration_manager = static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
  } else if (i == wp_viewporter_interface.name) {
    w->viewporter = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
  } else if (i == wp_fractional_scale_manager_v1_interface.name) {
    w->fractional_manager =
        static_cast<wp_fractional_scale_manager_v1*>(bind(&wp_fractional_scale_manager_v1_interface, 1));
  }
}

void OnGlobalRemove(void* data, wl_registry*, uint32_t name) {
  auto* w = static_cast<Window*>(data);
  for (auto it = w->outputs.begin(); it != w->outputs.end(); ++it) {
    if (it->name != name) continue;
    std::erase(w->entered, it->output);
    wl_output_destroy(it->output);
    w->outputs.erase(it);
    w->UpdateGeometry();
    return;
  }
}
const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

// --- The surface and its shell roles. ---

void OnEnter(void* data, wl_surface*, wl_output* output) {
  auto* w = static_cast<Window*>(data);
  if (std::find(w->entered.begin(), w->entered.end(), output) == w->entered.end()) w->entered.push_back(output);
  w->UpdateGeometry();
}
void OnLeave(void* data, wl_surface*, wl_output* output) {
  auto* w = static_cast<Window*>(data);
  std::erase(w->entered, output);
  w->UpdateGeometry();
}
const wl_surface_listener kSurfaceListener = {OnEnter, OnLeave};

void OnPreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
  auto* w = static_cast<Window*>(data);
  w->fractional_120 = static_cast<int>(scale);
  w->UpdateGeometry();
}
const wp_fractional_scale_v1_listener kFractionalListener = {OnPreferredScale};

void OnShellConfigure(void* data, xdg_surface* surface, uint32_t serial) {
  auto* w = static_cast<Window*>(data);
  xdg_surface_ack_configure(surface, serial);
  w->UpdateGeometry(false);  // the size asked for, drawn by the commit below
  if (!w->configured) w->configured_at = Now();
  w->configured = true;
  // The activation's first picture, due at once, commits this: a commit alone before it
  // would cost the compositor a round of work before it gets to the frame.
  if (w->activate_pending) {
    w->present_pending = true;
    return;
  }
  w->Present();
}
const xdg_surface_listener kShellSurfaceListener = {OnShellConfigure};

void OnToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array* states) {
  // The window keeps its one size (min = max). Only a maximised, full-screen or tiled
  // window must take the size asked for (a kiosk's whole output): white beyond the
  // picture. A floating one is told its own size back, or the one it had before a change
  // of scale, which it ignores.
  auto* w = static_cast<Window*>(data);
  bool constrained = false;
  const auto* state = static_cast<const uint32_t*>(states->data);
  for (std::size_t k = 0; k < states->size / sizeof(uint32_t); ++k) {
    if (state[k] == XDG_TOPLEVEL_STATE_ACTIVATED && !w->activated) w->activate_pending = true;
    switch (state[k]) {
      case XDG_TOPLEVEL_STATE_MAXIMIZED:
      case XDG_TOPLEVEL_STATE_FULLSCREEN:
      case XDG_TOPLEVEL_STATE_TILED_LEFT:
      case XDG_TOPLEVEL_STATE_TILED_RIGHT:
      case XDG_TOPLEVEL_STATE_TILED_TOP:
      case XDG_TOPLEVEL_STATE_TILED_BOTTOM: constrained = true; break;
      default: break;
    }
  }
  w->asked_width = constrained ? width : 0;
  w->asked_height = constrained ? height : 0;
}
void OnToplevelClose(void* data, xdg_toplevel*) { static_cast<Window*>(data)->CloseRequested(); }
const xdg_toplevel_listener kToplevelListener = {OnToplevelConfigure, OnToplevelClose, nullptr,
                                                 nullptr};  // bounds, capabilities: v4, v5

void OnFrameDone(void* data, wl_callback* callback, uint32_t) {
  auto* w = static_cast<Window*>(data);
  wl_callback_destroy(callback);
  if (w->frame_callback == callback) w->frame_callback = nullptr;
}
const wl_callback_listener kFrameListener = {OnFrameDone};

// --- Keyboard. ---

void OnKeymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size) {
  auto* w = static_cast<Window*>(data);
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (text != MAP_FAILED) w->keyboard.SetKeymap(text, size);
  }
  close(fd);
}
void OnKeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {}
void OnKeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface*) { static_cast<Window*>(data)->keyboard.Leave(); }
void OnKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  auto* w = static_cast<Window*>(data);
  if (state == WL_KEYBOARD_KEY_STATE_PRESSED)
    w->DeliverKeys(w->keyboard.Press(key, Now()));
  else
    w->keyboard.Release(key);
}
void OnModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                 uint32_t group) {
  static_cast<Window*>(data)->keyboard.SetModifiers(depressed, latched, locked, group);
}
void OnRepeatInfo(void* data, wl_keyboard*, int32_t rate, int32_t delay) {
  static_cast<Window*>(data)->keyboard.SetRepeat(rate, delay);
}
const wl_keyboard_listener kKeyboardListener = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                                OnKey,    OnModifiers,     OnRepeatInfo};

// --- Pointer. ---

int ClientPixel(const Window& w, double logical) {
  return static_cast<int>(std::floor(logical * w.geometry.device_per_logical));
}
// The pointer at (x, y) of the surface: entering it is a move too (Wayland sends no motion
// for the move that brought the pointer in), as a move onto an X window is.
void PointerAt(Window& w, wl_fixed_t x, wl_fixed_t y) {
  w.pointer_x = wl_fixed_to_double(x);
  w.pointer_y = wl_fixed_to_double(y);
  if (!w.pointer) return;
  w.pointer->Motion(ClientPixel(w, w.pointer_x), ClientPixel(w, w.pointer_y),
                    ButtonState(w.buttons_held & 1, w.buttons_held & 2, w.buttons_held & 4),
                    ShiftState(w.keyboard.Shift(), w.keyboard.Control(), w.keyboard.Alt()));
}
// The seat's pointer reports every surface of the program's, libdecor's too (which reads
// its own pointer for its title bar): only the picture's surface is the picture.
void OnPointerEnter(void* data, wl_pointer*, uint32_t, wl_surface* surface, wl_fixed_t x, wl_fixed_t y) {
  auto* w = static_cast<Window*>(data);
  w->pointer_on_picture = surface != nullptr && surface == w->surface;
  if (w->pointer_on_picture) PointerAt(*w, x, y);
}
void OnPointerLeave(void* data, wl_pointer*, uint32_t, wl_surface* surface) {
  // Left for another surface (the title bar) or another window, as through an edge on X11:
  // nothing more is reported. A button still held (a compositor that ended its grab) is
  // let go where it is no click.
  auto* w = static_cast<Window*>(data);
  if (surface != w->surface || !w->pointer_on_picture) return;
  w->pointer_on_picture = false;
  const std::uint32_t held = w->buttons_held;
  w->buttons_held = 0;
  if (!w->pointer) return;
  for (const auto& [bit, number] : {std::pair{1u, 1}, std::pair{4u, 2}, std::pair{2u, 3}})
    if (held & bit) w->pointer->Release(-1, -1, number, false);
}
void OnMotion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y) {
  auto* w = static_cast<Window*>(data);
  if (w->pointer_on_picture) PointerAt(*w, x, y);
}
void OnButton(void* data, wl_pointer*, uint32_t, uint32_t time, uint32_t button, uint32_t state) {
  auto* w = static_cast<Window*>(data);
  if (!w->pointer_on_picture) return;  // libdecor's, on its title bar
  // The X numbering the translation reads: 1 primary, 2 middle, 3 secondary.
  int number = 0;
  std::uint32_t bit = 0;
  switch (button) {
    case BTN_LEFT: number = 1, bit = 1; break;
    case BTN_MIDDLE: number = 2, bit = 4; break;
    case BTN_RIGHT: number = 3, bit = 2; break;
    default: return;
  }
  if (state == WL_POINTER_BUTTON_STATE_PRESSED)
    w->buttons_held |= bit;
  else
    w->buttons_held &= ~bit;
  if (!w->pointer) return;
  const int x = ClientPixel(*w, w->pointer_x), y = ClientPixel(*w, w->pointer_y);
  if (state == WL_POINTER_BUTTON_STATE_PRESSED)
    w->pointer->Press(x, y, number, time);
  else
    w->pointer->Release(x, y, number, w->buttons_held != 0);
}
void OnAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}
void OnFrame(void*, wl_pointer*) {}
void OnAxisSource(void*, wl_pointer*, uint32_t) {}
void OnAxisStop(void*, wl_pointer*, uint32_t, uint32_t) {}
void OnAxisDiscrete(void*, wl_pointer*, uint32_t, int32_t) {}
const wl_pointer_listener kPointerListener = {
    OnPointerEnter, OnPointerLeave, OnMotion,   OnButton,       OnAxis,
    OnFrame,        OnAxisSource,   OnAxisStop, OnAxisDiscrete, nullptr};  // axis_value120: v8

void OnSeatCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
  auto* w = static_cast<Window*>(data);
  const bool has_keyboard = capabilities & WL_SEAT_CAPABILITY_KEYBOARD;
  const bool has_pointer = capabilities & WL_SEAT_CAPABILITY_POINTER;
  if (has_keyboard && w->keyboard_device == nullptr) {
    w->keyboard_device = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(w->keyboard_device, &kKeyboardListener, w);
  } else if (!has_keyboard && w->keyboard_device != nullptr) {
    wl_keyboard_release(w->keyboard_device);
    w->keyboard_device = nullptr;
    w->keyboard.Leave();
  }
  if (has_pointer && w->pointer_device == nullptr) {
    w->pointer_device = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(w->pointer_device, &kPointerListener, w);
  } else if (!has_pointer && w->pointer_device != nullptr) {
    wl_pointer_release(w->pointer_device);
    w->pointer_device = nullptr;
  }
}

}  // namespace

void WaylandToolkit::Window::CheckConnection(int result) {
  if (result >= 0) return;
  const int error = wl_display_get_error(display);
  if (error == EPROTO) {
    const wl_interface* interface = nullptr;
    std::uint32_t id = 0;
    const std::uint32_t code = wl_display_get_protocol_error(display, &interface, &id);
    Fail(std::string("the Wayland compositor refused a request of ") +
         (interface != nullptr ? interface->name : "the connection") + " (error " + std::to_string(code) + ")");
  }
  Fail("lost the connection to the Wayland compositor");
}

void WaylandToolkit::Window::Flush() {
  // A full socket is waited out: the compositor reads it as it goes.
  while (wl_display_flush(display) < 0) {
    if (errno != EAGAIN) CheckConnection(-1);
    pollfd writable{wl_display_get_fd(display), POLLOUT, 0};
    poll(&writable, 1, -1);
  }
}

void WaylandToolkit::Window::DispatchBy(std::int64_t deadline) {
  while (wl_display_prepare_read(display) != 0) CheckConnection(wl_display_dispatch_pending(display));
  const timespec timeout = TimeLeftUntil(deadline);
  CheckConnection(ReadPrepared(&timeout));
  CheckConnection(wl_display_dispatch_pending(display));
}

void WaylandToolkit::Window::Connect() {
  if (display == nullptr) display = wl_display_connect(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    Fail(std::string("cannot open the window: cannot connect to the Wayland compositor \"") +
         (name != nullptr && *name != '\0' ? name : "wayland-0") + "\"");
  }
  registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, this);
  CheckConnection(wl_display_roundtrip(display));  // the globals
  const char* missing = compositor == nullptr ? "wl_compositor 4"
                        : shm == nullptr      ? "wl_shm"
                        : wm_base == nullptr  ? "xdg_wm_base"
                                              : nullptr;
  if (missing != nullptr) Fail(std::string("cannot open the window: the Wayland compositor offers no ") + missing);
  // The outputs' scales, so that the first buffer is already drawn at the right one.
  if (!outputs.empty()) CheckConnection(wl_display_roundtrip(display));
}

void WaylandToolkit::Window::UpdateGeometry(bool present) {
  // The outputs' scale: the largest of those the window is on, or of all before it is on one.
  int output_scale = 1;
  bool any_entered = false;
  for (const Output& o : outputs) {
    const bool on = std::find(entered.begin(), entered.end(), o.output) != entered.end();
    if (on) {
      if (!any_entered) output_scale = 1;
      any_entered = true;
      output_scale = std::max(output_scale, o.scale);
    } else if (!any_entered) {
      output_scale = std::max(output_scale, o.scale);
    }
  }
  // Its one size (min = max), and the size it shows: larger where the compositor asks.
  const SurfaceGeometry own = GeometryFor(requested_scale, output_scale, viewport != nullptr ? fractional_120 : 0);
  const SurfaceGeometry g = Enlarged(own, asked_width, asked_height);
  if (g == geometry) return;
  geometry = g;
  if (surface == nullptr) return;
  wl_surface_set_buffer_scale(surface, g.buffer_scale);
  if (viewport != nullptr) {
    if (g.viewport)
      wp_viewport_set_destination(viewport, g.logical_width, g.logical_height);
    else
      wp_viewport_set_destination(viewport, -1, -1);
  }
  if (toplevel != nullptr) {
    xdg_toplevel_set_min_size(toplevel, own.logical_width, own.logical_height);
    xdg_toplevel_set_max_size(toplevel, own.logical_width, own.logical_height);
  } else if (decorations) {
    decorations->SetSize(own.logical_width, own.logical_height, g.logical_width, g.logical_height);
  }
  // Made taller, the rows then on show are Picture1's (as on X11); the few device rows a
  // fractional scale adds below the client area are a white margin, and not the picture.
  const int picture_height = g.logical_height > own.logical_height ? g.buffer_height : kClientHeight * g.block;
  painter->SetGeometry(g.buffer_width, g.buffer_height, g.block, picture_height, g.viewport);
  if (pointer) {
    pointer->SetScale(g.block);  // a held button and a first press are kept
    pointer->SetClientHeight(picture_height);
  }
  if (configured && present) Present();
}

void WaylandToolkit::Window::CreateWindow() {
  surface = wl_compositor_create_surface(compositor);
  wl_surface_add_listener(surface, &kSurfaceListener, this);
  if (viewporter != nullptr) viewport = wp_viewporter_get_viewport(viewporter, surface);
  if (fractional_manager != nullptr && viewport != nullptr) {
    fractional = wp_fractional_scale_manager_v1_get_fractional_scale(fractional_manager, surface);
    wp_fractional_scale_v1_add_listener(fractional, &kFractionalListener, this);
  }
  // The compositor's title bar where it offers one; libdecor's only where it does not.
  if (decoration_manager == nullptr) decorations = Decorations::Create(display, surface, kCaption, kAppId, *this);
  if (!decorations) {
    shell_surface = xdg_wm_base_get_xdg_surface(wm_base, surface);
    xdg_surface_add_listener(shell_surface, &kShellSurfaceListener, this);
    toplevel = xdg_surface_get_toplevel(shell_surface);
    xdg_toplevel_add_listener(toplevel, &kToplevelListener, this);
    xdg_toplevel_set_title(toplevel, kCaption);
    xdg_toplevel_set_app_id(toplevel, kAppId);
    if (decoration_manager != nullptr) {
      decoration = zxdg_decoration_manager_v1_get_toplevel_decoration(decoration_manager, toplevel);
      zxdg_toplevel_decoration_v1_set_mode(decoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
    }
  }
  painter.emplace(shm);
  geometry.block = 0;  // what the outputs' first events set is applied to the new surface
  UpdateGeometry();
  if (toplevel != nullptr) wl_surface_commit(surface);  // no buffer until the first configure
  Flush();
}

void WaylandToolkit::Window::SizeAsked(int width, int height) {
  asked_width = width;
  asked_height = height;
  UpdateGeometry(false);  // drawn once libdecor has committed the configure
}

void WaylandToolkit::Window::Configured(bool active) {
  if (!configured) configured_at = Now();
  configured = true;
  if (active && !activated) activate_pending = true;
  Present();
}

void WaylandToolkit::Window::CloseRequested() { events->CloseRequested(); }

void WaylandToolkit::Window::CommitRequested() { wl_surface_commit(surface); }

void WaylandToolkit::Window::Present() {
  if (!configured) return;
  const frames::BmpFile* frame = on_show != nullptr ? on_show->bitmap : nullptr;
  if (painter->Shows(frame)) {
    // The buffer attached still holds it: writing another would leave none free for the
    // next frame while the compositor holds both (the first frame after the activating
    // configure would then wait for a release).
    present_pending = false;
    wl_surface_commit(surface);
    return;
  }
  const FramePainter::Result result = painter->Attach(surface, frame);
  if (result == FramePainter::Result::kFailed) Fail("cannot make a shared-memory buffer for the window");
  present_pending = result == FramePainter::Result::kAllHeld;
  if (present_pending) return;
  if (activated) {
    if (frame_callback != nullptr) wl_callback_destroy(frame_callback);
    frame_callback = wl_surface_frame(surface);
    wl_callback_add_listener(frame_callback, &kFrameListener, this);
  }
  wl_surface_commit(surface);
  if (frame != nullptr) {
    // The first frame sent, the keymap is compiled (once) before the next turn is due.
    Flush();
    keyboard.CompileKeymap();
  }
}

void WaylandToolkit::Window::PrepareNextBuffer() {
  // While the compositor maps the window, the buffer of the next picture is made ready: the
  // white before the first configure, then Image1's frame, which the animation's start-up
  // shows first; so that each goes out as soon as it is asked for. Any other picture is
  // written over it as usual.
  if (activated || bitmaps.empty()) return;
  painter->Prepare(painter->Shows(nullptr) ? &bitmaps[0] : nullptr);
}

void WaylandToolkit::Window::DeliverKeys(const std::vector<std::int16_t>& codes) {
  if (!activated) return;  // the handlers run once the animation does
  for (const std::int16_t code : codes) events->KeyPress(code);
}

void WaylandToolkit::Window::DeliverRepeats() {
  const std::optional<std::int64_t> next = keyboard.NextRepeat();
  if (next && *next <= Now()) DeliverKeys(keyboard.DueRepeats(Now()));
}

void WaylandToolkit::Window::DispatchPending() {
  CheckConnection(wl_display_dispatch_pending(display));
  if (present_pending) Present();
}

int WaylandToolkit::Window::ReadPrepared(const timespec* timeout, bool* timed_out) {
  Flush();
  pollfd readable{wl_display_get_fd(display), POLLIN, 0};
  const int ready = ppoll(&readable, 1, timeout, nullptr);
  if (ready > 0) return wl_display_read_events(display);
  wl_display_cancel_read(display);
  if (timed_out != nullptr) *timed_out = ready == 0;
  return 0;
}

WaylandToolkit::WaylandToolkit(std::span<const frames::BmpFile> bitmaps, int scale, wl_display* connected)
    : window_(std::make_unique<Window>()) {
  Window& w = *window_;
  w.display = connected;
  w.bitmaps = bitmaps;
  w.requested_scale = scale > 0 ? scale : 1;
  prctl(PR_SET_TIMERSLACK, 1UL);  // wake from the pacing pause on time
  w.Connect();
  w.pictures.resize(w.bitmaps.size());
  for (std::size_t i = 0; i < w.bitmaps.size(); ++i) {
    w.pictures[i].holder = static_cast<int>(i) + 1;
    w.pictures[i].bitmap = &w.bitmaps[i];
  }
  w.CreateWindow();
}

WaylandToolkit::~WaylandToolkit() {
  Window& w = *window_;
  if (w.display != nullptr) wl_display_disconnect(w.display);
}

void WaylandToolkit::RunUntilActivated(WindowEvents& events) {
  Window& w = *window_;
  w.events = &events;
  w.pointer.emplace(events, w.geometry.block);
  for (;;) {
    w.Flush();
    w.PrepareNextBuffer();
    if (w.configured) {
      // No activation within the wait after the first configure: started as though there was.
      const std::int64_t deadline = w.configured_at + kActivationWaitNanos;
      w.DispatchBy(deadline);
      if (Now() >= deadline) w.activate_pending = true;
    } else {
      w.CheckConnection(wl_display_dispatch(w.display));
    }
    if (w.activate_pending && w.configured) {
      // Later activations (after a click elsewhere, say) are not Activate. Its first
      // picture carries the commit the configure is owed.
      w.activated = true;
      w.activate_pending = false;
      events.Activate();
    }
    if (w.present_pending) w.Present();
  }
}

const Picture* WaylandToolkit::ImagePicture(int holder) { return &window_->pictures.at(holder - 1); }

void WaylandToolkit::ShowPicture(const Picture* picture) {
  Window& w = *window_;
  const auto* shown = static_cast<const Window::WaylandPicture*>(picture);
  if (shown == w.on_show) return;
  w.on_show = shown;
  w.Present();
  w.Flush();
}

std::int64_t WaylandToolkit::NextRefresh() { return window_->frame_callback != nullptr ? kNever : 0; }

void WaylandToolkit::TakeEvents() {
  // Every event that has arrived by now, read without waiting.
  Window& w = *window_;
  w.DispatchPending();
  while (wl_display_prepare_read(w.display) != 0) w.DispatchPending();
  const timespec no_wait{0, 0};
  w.CheckConnection(w.ReadPrepared(&no_wait));
  w.DispatchPending();
  w.DeliverRepeats();
  w.Flush();
}

bool WaylandToolkit::Sleep(std::int64_t wake) {
  // One poll on the connection until the wake or the held key's next repeat, whichever
  // comes first; what arrives is read into the queue for TakeEvents. Events already
  // queued end it at once.
  Window& w = *window_;
  if (wl_display_prepare_read(w.display) != 0) return false;
  const std::optional<std::int64_t> repeat = w.keyboard.NextRepeat();
  const std::int64_t until = repeat ? std::min(*repeat, wake) : wake;
  if (until == kNever) {
    w.CheckConnection(w.ReadPrepared(nullptr));
    return false;
  }
  const timespec timeout = TimeLeftUntil(until);
  bool timed_out = false;
  w.CheckConnection(w.ReadPrepared(&timeout, &timed_out));
  return timed_out && until == wake;
}

void WaylandToolkit::ClearWindow() {
  // Nothing is drawn on the surface besides Picture1: nothing to erase.
}

void WaylandToolkit::EndProcess() { _exit(0); }

std::int64_t WaylandToolkit::NowNanos() { return Now(); }

}  // namespace osmindel::wayland
