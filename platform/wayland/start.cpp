// The Wayland start: connects, creates and shows the window; its first activation starts
// the animation.
#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <wayland-client.h>

#include "app/form1.h"
#include "platform/display_systems.h"
#include "platform/drawn_frames.h"
#include "platform/monotonic_clock.h"
#include "platform/wayland/wayland_toolkit.h"

namespace osmindel {
namespace {

// A compositor that accepts the connection and then says nothing (a hung one, a dead
// socket) is given this long to answer a first round trip; once it has, one that stalls
// is waited for.
constexpr int kAnswerMillis = 3000;

std::int64_t NowMillis() { return MonotonicNanos() / 1'000'000; }

// Whether the compositor answers a round trip within kAnswerMillis. What it sends
// meanwhile stays queued for the toolkit.
bool Answers(wl_display* display) {
  wl_event_queue* queue = wl_display_create_queue(display);
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
  wl_callback* callback = wl_display_sync(wrapper);
  wl_proxy_wrapper_destroy(wrapper);
  bool done = false;
  static const wl_callback_listener kDone = {
      [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(callback, &kDone, &done);
  const std::int64_t deadline = NowMillis() + kAnswerMillis;
  bool failed = false, silent = false;
  while (!done && !failed && !silent) {
    if (wl_display_prepare_read_queue(display, queue) != 0) {
      failed = wl_display_dispatch_queue_pending(display, queue) < 0;
      continue;
    }
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      failed = true;
      break;
    }
    const std::int64_t left = deadline - NowMillis();
    pollfd readable{wl_display_get_fd(display), POLLIN, 0};
    if (left <= 0 || poll(&readable, 1, static_cast<int>(left)) <= 0) {
      wl_display_cancel_read(display);
      silent = true;
      break;
    }
    failed = wl_display_read_events(display) < 0 || wl_display_dispatch_queue_pending(display, queue) < 0;
  }
  wl_callback_destroy(callback);
  wl_event_queue_destroy(queue);
  // A refused or broken connection is the toolkit's to report, with its reason.
  return !silent;
}

}  // namespace

bool RunOnWayland(int scale, bool required) {
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr && !required) return false;
  if (display != nullptr && !Answers(display)) {
    wl_display_disconnect(display);
    if (!required) return false;
    const char* name = std::getenv("WAYLAND_DISPLAY");
    std::fprintf(stderr, "osmindel: cannot open the window: the Wayland compositor \"%s\" does not answer\n",
                 name != nullptr && *name != '\0' ? name : "wayland-0");
    std::exit(1);
  }
  wayland::WaylandToolkit toolkit(kDrawnFrames, scale, display);  // reports a failure itself
  Form1 form(toolkit);
  toolkit.RunUntilActivated(form);
}

}  // namespace osmindel
