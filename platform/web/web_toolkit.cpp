#include "platform/web/web_toolkit.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <optional>

#include "app/pointer.h"
#include "app/window_rules.h"
#include "platform/web/frame_painter.h"
#include "platform/web/keyboard.h"

namespace {

// The page's side. Each function that sleeps hands control back to the browser and is
// resumed by it (listed in ASYNCIFY_IMPORTS); the callbacks that queue events run
// between those sleeps, never inside the program's own handlers.

EM_JS(int, web_open, (const char* caption, int largest_scale), {
  document.title = UTF8ToString(caption);
  const form = document.getElementById('form1');
  const scale = Math.max(1, Math.min(largest_scale, Math.floor(window.devicePixelRatio || 1)));
  Module.webForm = form;
  Module.webContext = form.getContext('2d', {alpha: false});
  const send = (type, e) => {
    const box = form.getBoundingClientRect();
    _osmindel_pointer(type, e.pointerType == 'touch' ? 1 : 0, Math.floor(e.clientX - box.left),
                      Math.floor(e.clientY - box.top), e.button, e.buttons,
                      (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0), e.timeStamp,
                      e.isPrimary ? 1 : 0);
  };
  // A press keeps reporting moves outside the form until its release (touch does so by itself).
  const down = e => {
    if (e.pointerType != 'touch') form.setPointerCapture(e.pointerId);
    send(0, e);
  };
  Module.webListeners = [['pointerdown', down], ['pointermove', e => send(1, e)], ['pointerup', e => send(2, e)],
                         ['pointercancel', e => send(3, e)]];
  for (const l of Module.webListeners) form.addEventListener(l[0], l[1]);
  return scale;
});

EM_JS(void, web_set_size, (int width, int height), {
  Module.webForm.width = width;
  Module.webForm.height = height;
});

EM_JS(int, web_has_focus, (), { return document.hasFocus() ? 1 : 0; });

EM_JS(void, web_paint, (const void* pixels, int width, int height, const int* rects, int count), {
  const image = new ImageData(new Uint8ClampedArray(HEAPU8.buffer, pixels, width * height * 4), width, height);
  for (let i = 0; i < count; ++i) {
    const r = rects + i * 16;
    Module.webContext.putImageData(image, 0, 0, HEAP32[r >> 2], HEAP32[(r + 4) >> 2], HEAP32[(r + 8) >> 2],
                                   HEAP32[(r + 12) >> 2]);
  }
});

// Resumes a WaitForEvent once the callback that queued the event has returned.
EM_JS(void, web_wake, (), {
  const wake = Module.webWake;
  if (wake) {
    Module.webWake = null;
    Promise.resolve().then(wake);
  }
});

// Sleeps for `millis`, or until an event or an animation frame wakes it: 1 when the timer
// ran out, 0 when woken.
EM_JS(int, web_sleep, (double millis), {
  return Asyncify.handleSleep(wakeUp => {
    const timer = setTimeout(() => {
      Module.webWake = null;
      wakeUp(1);
    }, millis);
    Module.webWake = () => {
      clearTimeout(timer);
      wakeUp(0);
    };
  });
});

// The next animation frame, asked for after a paint: until it comes, nothing more is
// painted, and when it comes it wakes a sleep.
EM_JS(void, web_ask_frame, (), {
  if (Module.webFrame) return;
  Module.webFrame = requestAnimationFrame(() => {
    Module.webFrame = 0;
    const wake = Module.webWake;
    if (wake) {
      Module.webWake = null;
      wake();
    }
  });
});

EM_JS(int, web_frame_asked, (), { return Module.webFrame ? 1 : 0; });

EM_JS(void, web_wait_event, (), {
  Asyncify.handleSleep(wakeUp => { Module.webWake = wakeUp; });
});

EM_JS(void, web_end, (), {
  const form = Module.webForm;
  for (const l of Module.webListeners) form.removeEventListener(l[0], l[1]);
  Module.webContext.clearRect(0, 0, form.width, form.height);
  form.hidden = true;
  const ended = document.getElementById('ended');
  ended.hidden = false;
});

// The program has ended: control goes back to the browser and never returns, leaving no
// timer behind.
EM_JS(void, web_sleep_forever, (), {
  Asyncify.handleSleep(wakeUp => {});
});

}  // namespace

namespace osmindel {

namespace {

struct WebPicture : Picture {
  const frames::BmpFile* bitmap = nullptr;
};

// A page event, queued by the callbacks until a yield hands it to the program.
struct PageEvent {
  enum Kind { kActivate, kKey, kPointer } kind = kActivate;
  std::int16_t code = 0;  // kKey
  // kPointer: 0 press, 1 move, 2 release, 3 cancel; `buttons` as PointerEvent.buttons.
  int type = 0, x = 0, y = 0, button = 0, buttons = 0, mods = 0;
  bool touch = false;
  std::uint32_t time = 0;
};

constexpr std::int64_t kNanosPerMilli = 1'000'000;
// A yield that has not handed control back to the browser for this long does so, so
// that a loop with no pause never freezes the tab.
constexpr std::int64_t kLongestHold = 50 * kNanosPerMilli;
// A timer later than this was held up (a hidden tab, a busy machine) and says nothing
// of the timers' usual lateness.
constexpr std::int64_t kMostLateness = 4 * kNanosPerMilli;
constexpr int kTypePress = 0, kTypeMove = 1, kTypeRelease = 2, kTypeCancel = 3;
constexpr int kFarOutside = -1'000'000;

}  // namespace

struct WebToolkit::Page {
  explicit Page(std::vector<frames::BmpFile> frames, int scale) : bitmaps(std::move(frames)), painter(scale) {}

  void Push(const PageEvent& event) {
    queue.push_back(event);
    web_wake();
  }
  void Handle(const PageEvent& event);
  void HandlePointer(const PageEvent& event);
  bool SleepMillis(double millis) {
    const bool ran_out = web_sleep(millis) != 0;
    handed_back = emscripten_get_now() * kNanosPerMilli;
    return ran_out;
  }
  void WaitForEvent();

  std::vector<frames::BmpFile> bitmaps;
  std::vector<WebPicture> pictures;
  FramePainter painter;
  std::deque<PageEvent> queue;
  WindowEvents* events = nullptr;
  std::optional<PointerTranslator> pointer;
  std::int64_t handed_back = 0;
  // The touch that is down: where and when it went down, and whether it has been drawn
  // beyond the double click's slop (then its lift is no click).
  int touch_x = 0, touch_y = 0;
  std::uint32_t touch_time = 0;
  bool touch_drawn = false;
};

namespace {

WebToolkit::Page* the_page = nullptr;  // the callbacks' way to the one page

EM_BOOL OnKeyDown(int, const EmscriptenKeyboardEvent* e, void*) {
  const WebKey key{e->key, e->code, e->ctrlKey != 0, e->altKey != 0, e->metaKey != 0};
  const std::optional<std::int16_t> code = KeyPressCodeFor(key);
  if (!code || the_page == nullptr) return EM_FALSE;
  PageEvent event;
  event.kind = PageEvent::kKey;
  event.code = *code;
  the_page->Push(event);
  return KeepFromPage(key, *code) ? EM_TRUE : EM_FALSE;
}

EM_BOOL OnFocus(int, const EmscriptenFocusEvent*, void*) {
  if (the_page != nullptr) the_page->Push(PageEvent{});
  return EM_FALSE;
}

}  // namespace

void WebToolkit::Page::Handle(const PageEvent& event) {
  switch (event.kind) {
    case PageEvent::kActivate:
      events->Activate();
      return;
    case PageEvent::kKey:
      events->KeyPress(event.code);
      return;
    case PageEvent::kPointer:
      HandlePointer(event);
      return;
  }
}

void WebToolkit::Page::HandlePointer(const PageEvent& e) {
  const std::int16_t shift = ShiftState(e.mods & 1, e.mods & 2, e.mods & 4);
  if (!e.touch) {
    // DOM buttons 0, 1, 2 are the primary, middle and secondary: the translator's 1, 2, 3.
    switch (e.type) {
      case kTypePress: pointer->Press(e.x, e.y, e.button + 1, e.time); break;
      case kTypeMove: pointer->Motion(e.x, e.y, ButtonState(e.buttons & 1, e.buttons & 2, e.buttons & 4), shift); break;
      case kTypeRelease: pointer->Release(e.x, e.y, e.button + 1, e.buttons != 0); break;
      case kTypeCancel: pointer->Release(kFarOutside, kFarOutside, 1, false); break;
    }
    return;
  }
  // A finger moves the pointer with no button held; only a tap, a touch lifted within the
  // double click's slop of where it went down, is a press and release.
  switch (e.type) {
    case kTypePress:
      touch_x = e.x, touch_y = e.y, touch_time = e.time, touch_drawn = false;
      pointer->Motion(e.x, e.y, 0, shift);
      break;
    case kTypeMove:
      if (std::abs(e.x - touch_x) > kDoubleClickSlop || std::abs(e.y - touch_y) > kDoubleClickSlop) touch_drawn = true;
      pointer->Motion(e.x, e.y, 0, shift);
      break;
    case kTypeRelease:
      if (touch_drawn) break;
      pointer->Press(touch_x, touch_y, 1, touch_time);
      pointer->Release(e.x, e.y, 1, false);
      break;
    case kTypeCancel:
      break;
  }
}

WebToolkit::WebToolkit(std::vector<frames::BmpFile> bitmaps)
    : page_(std::make_unique<Page>(std::move(bitmaps), web_open(kCaption, kLargestScale))) {
  page_->pictures.resize(page_->bitmaps.size());
  for (std::size_t i = 0; i < page_->bitmaps.size(); ++i) {
    page_->pictures[i].holder = static_cast<int>(i) + 1;
    page_->pictures[i].bitmap = &page_->bitmaps[i];
  }
  const FramePainter& painter = page_->painter;
  const PixelRect all{0, 0, painter.width(), painter.height()};
  web_set_size(painter.width(), painter.height());
  web_paint(painter.pixels(), painter.width(), painter.height(), &all.x, 1);
  page_->handed_back = NowNanos();  // the start-up's yields need not wait for a timer
  the_page = page_.get();
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, false, OnKeyDown);
  emscripten_set_focus_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, false, OnFocus);
  if (web_has_focus()) page_->Push(PageEvent{});
}

WebToolkit::~WebToolkit() {
  emscripten_html5_remove_all_event_listeners();
  the_page = nullptr;
}

void WebToolkit::RunUntilActivated(WindowEvents& events) {
  page_->events = &events;
  page_->pointer.emplace(events);
  for (;;) {
    page_->WaitForEvent();
    TakeEvents();
  }
}

const Picture* WebToolkit::ImagePicture(int holder) {
  return &page_->pictures.at(static_cast<std::size_t>(holder) - 1);
}

void WebToolkit::ShowPicture(const Picture* picture) {
  const auto& shown = *static_cast<const WebPicture*>(picture);
  FramePainter& painter = page_->painter;
  const std::vector<PixelRect> changed = painter.Show(*shown.bitmap);
  if (changed.empty()) return;
  static_assert(sizeof(PixelRect) == 4 * sizeof(int));
  web_paint(painter.pixels(), painter.width(), painter.height(), &changed.front().x,
            static_cast<int>(changed.size()));
  web_ask_frame();
}

std::int64_t WebToolkit::NextRefresh() { return web_frame_asked() ? kNever : 0; }

void WebToolkit::TakeEvents() {
  if (NowNanos() - page_->handed_back > kLongestHold) page_->SleepMillis(0);
  while (!page_->queue.empty()) {
    const PageEvent event = page_->queue.front();
    page_->queue.pop_front();
    page_->Handle(event);
  }
}

void WebToolkit::Page::WaitForEvent() {
  while (queue.empty()) {
    web_wait_event();
    handed_back = emscripten_get_now() * kNanosPerMilli;
  }
}

bool WebToolkit::Sleep(std::int64_t wake) {
  // Timers take whole milliseconds, at the least, and fire late; the loop asks for each
  // wake as much sooner as they were late. An event or an animation frame wakes it.
  Page& page = *page_;
  if (!page.queue.empty()) return false;
  if (wake == kNever) {
    web_wait_event();
    page.handed_back = NowNanos();
    return false;
  }
  // Browsers fire a timer longer than 2^31 - 1 ms at once: a pause that long wakes early.
  const double millis = std::min(static_cast<double>(std::max<std::int64_t>(0, wake - NowNanos())) / kNanosPerMilli,
                                 2147483647.0);
  return page.SleepMillis(millis) && millis < 2147483647.0;
}

std::int64_t WebToolkit::MostTimerLateness() { return kMostLateness; }

void WebToolkit::ClearWindow() {
  // Nothing is drawn on the page outside the canvas, so there is nothing to erase; the
  // ending clears the canvas itself.
}

void WebToolkit::EndProcess() {
  emscripten_html5_remove_all_event_listeners();
  the_page = nullptr;
  web_end();
  web_sleep_forever();
  std::abort();  // never reached: nothing resumes the program
}

std::int64_t WebToolkit::NowNanos() { return static_cast<std::int64_t>(emscripten_get_now() * kNanosPerMilli); }

}  // namespace osmindel

extern "C" EMSCRIPTEN_KEEPALIVE void osmindel_pointer(int type, int touch, int x, int y, int button, int buttons,
                                                      int mods, double time, int primary) {
  if (osmindel::the_page == nullptr || primary == 0) return;
  osmindel::PageEvent event;
  event.kind = osmindel::PageEvent::kPointer;
  event.type = type, event.touch = touch != 0, event.x = x, event.y = y;
  event.button = button, event.buttons = buttons, event.mods = mods;
  event.time = static_cast<std::uint32_t>(static_cast<std::uint64_t>(time));
  osmindel::the_page->Push(event);
}
