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
// between those sleeps, never inside the program's own handlers. Their bodies are
// JavaScript, which the C++ formatter would break.
// clang-format off

EM_JS(int, web_open, (const char* caption, int largest_scale), {
  document.title = UTF8ToString(caption);
  document.getElementById('caption').textContent = UTF8ToString(caption);
  const form = document.getElementById('form1');
  Module.webForm = form;
  Module.webContext = form.getContext('2d', {alpha: false});
  // Whole device pixels: k of them across a picture pixel, k the whole number nearest the
  // ratio, so nothing is stretched by a fraction (1.25, 1.5, 2.625, a zoom below 100 %).
  Module.webScale = () => Math.max(1, Math.min(largest_scale, Math.round(window.devicePixelRatio || 1)));
  Module.webFit = () => {
    const ratio = window.devicePixelRatio || 1;
    form.style.width = form.width / ratio + 'px';
    form.style.height = form.height / ratio + 'px';
  };
  const send = (type, e) => {
    // The pointer in picture pixels, which are k device pixels wide whatever CSS pixels are.
    const box = form.getBoundingClientRect(), unit = box.width * Module.webK / form.width;
    _osmindel_pointer(type, e.pointerType == 'touch' ? 1 : 0, Math.floor((e.clientX - box.left) / unit),
                      Math.floor((e.clientY - box.top) / unit), e.button, e.buttons,
                      (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0), e.timeStamp,
                      e.isPrimary ? 1 : 0);
  };
  // A press keeps reporting moves outside the form until its release (touch does so by itself).
  const down = e => {
    if (e.pointerType != 'touch') form.setPointerCapture(e.pointerId);
    send(0, e);
  };
  const listeners = [[form, 'pointerdown', down], [form, 'pointermove', e => send(1, e)],
                     [form, 'pointerup', e => send(2, e)], [form, 'pointercancel', e => send(3, e)]];
  // Each control types its key; Enter and the space bar on a control are the control's own.
  for (const button of document.querySelectorAll('#controls button')) {
    const code = button.dataset.key.charCodeAt(0);
    listeners.push([button, 'click', () => _osmindel_key(code)],
                   [button, 'keydown', e => { if (e.key == ' ' || e.key == 'Enter') e.stopPropagation(); }]);
  }
  // A zoom, or a move to a screen of another density, changes the ratio: the size follows,
  // and the drawing when k changes.
  const watchRatio = () => {
    const query = matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
    const changed = () => {
      query.removeEventListener('change', changed);
      watchRatio();
      _osmindel_rescale(Module.webScale());
    };
    query.addEventListener('change', changed);
    Module.webRatio = [query, changed];
  };
  watchRatio();
  for (const l of listeners) l[0].addEventListener(l[1], l[2]);
  Module.webListeners = listeners;
  return Module.webScale();
});

// The window is activated once the form can first be seen (a tab in front, an iframe
// scrolled into view), focused or not: the focus is for keys alone. A form in front in
// the page at the top is seen at once; the observer says so too, but only after the
// next frame is drawn, and inside a frame only it knows whether the frame is in view.
EM_JS(void, web_watch_sight, (), {
  const form = Module.webForm;
  let inView = false, activated = false;
  const activate = () => {
    if (activated || !inView || document.visibilityState != 'visible') return;
    activated = true;
    _osmindel_activate();
  };
  Module.webSight = new IntersectionObserver(entries => {
    inView = entries[entries.length - 1].isIntersecting;
    activate();
  });
  Module.webSight.observe(form);
  document.addEventListener('visibilitychange', activate);
  Module.webListeners.push([document, 'visibilitychange', activate]);
  const box = form.getBoundingClientRect();
  inView = window.top === window && box.bottom > 0 && box.right > 0 && box.top < innerHeight && box.left < innerWidth;
  activate();
});

// Whether the user asks for no motion until they start it.
EM_JS(int, web_reduced_motion, (), { return matchMedia('(prefers-reduced-motion: reduce)').matches ? 1 : 0; });

EM_JS(void, web_set_size, (int width, int height, int scale), {
  Module.webK = scale;
  // Setting a canvas's size clears it, even to the size it has.
  if (Module.webForm.width != width) Module.webForm.width = width;
  if (Module.webForm.height != height) Module.webForm.height = height;
  Module.webFit();
});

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
  for (const l of Module.webListeners) l[0].removeEventListener(l[1], l[2]);
  Module.webSight.disconnect();
  Module.webRatio[0].removeEventListener('change', Module.webRatio[1]);
  Module.webContext.clearRect(0, 0, form.width, form.height);
  Module.ended();  // the page takes the form from view and offers a fresh start
});

// The program has ended: control goes back to the browser and never returns, leaving no
// timer behind.
EM_JS(void, web_sleep_forever, (), {
  Asyncify.handleSleep(wakeUp => {});
});
// clang-format on

}  // namespace

namespace osmindel::web {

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
  // Sizes the canvas for the painter's scale and paints all of it.
  void PaintAll() {
    const PixelRect all{0, 0, painter.width(), painter.height()};
    web_set_size(painter.width(), painter.height(), painter.scale());
    web_paint(painter.pixels(), painter.width(), painter.height(), &all.x, 1);
  }
  // The drawing made again at `scale`, with the frame on show.
  void Rescale(int scale) {
    if (scale == painter.scale()) {
      web_set_size(painter.width(), painter.height(), painter.scale());  // the CSS size alone
      return;
    }
    const frames::BmpFile* on_show = painter.on_show();
    painter = FramePainter(scale);
    if (on_show != nullptr) painter.Show(*on_show);
    PaintAll();
  }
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
  return KeepFromPage(*code) ? EM_TRUE : EM_FALSE;
}

}  // namespace

void WebToolkit::Page::Handle(const PageEvent& event) {
  switch (event.kind) {
    case PageEvent::kActivate: events->Activate(); return;
    case PageEvent::kKey: events->KeyPress(event.code); return;
    case PageEvent::kPointer: HandlePointer(event); return;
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
    case kTypeCancel: break;
  }
}

WebToolkit::WebToolkit(std::vector<frames::BmpFile> bitmaps)
    : page_(std::make_unique<Page>(std::move(bitmaps), web_open(kCaption, kLargestScale))),
      starts_stopped_(web_reduced_motion() != 0) {
  page_->pictures.resize(page_->bitmaps.size());
  for (std::size_t i = 0; i < page_->bitmaps.size(); ++i) {
    page_->pictures[i].holder = static_cast<int>(i) + 1;
    page_->pictures[i].bitmap = &page_->bitmaps[i];
  }
  page_->PaintAll();
  page_->handed_back = NowNanos();  // the start-up's yields need not wait for a timer
  the_page = page_.get();
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, false, OnKeyDown);
  web_watch_sight();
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
  web_paint(painter.pixels(), painter.width(), painter.height(), &changed.front().x, static_cast<int>(changed.size()));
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
  const double millis =
      std::min(static_cast<double>(std::max<std::int64_t>(0, wake - NowNanos())) / kNanosPerMilli, 2147483647.0);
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

}  // namespace osmindel::web

// The page's controls: each types its key, through the same queue as the keyboard.
extern "C" EMSCRIPTEN_KEEPALIVE void osmindel_key(int code) {
  if (osmindel::web::the_page == nullptr) return;
  osmindel::web::PageEvent event;
  event.kind = osmindel::web::PageEvent::kKey;
  event.code = static_cast<std::int16_t>(code);
  osmindel::web::the_page->Push(event);
}

// The form has first come into sight: the window is activated.
extern "C" EMSCRIPTEN_KEEPALIVE void osmindel_activate() {
  if (osmindel::web::the_page != nullptr) osmindel::web::the_page->Push(osmindel::web::PageEvent{});
}

// The device pixel ratio has changed; `scale` is the whole number nearest it.
extern "C" EMSCRIPTEN_KEEPALIVE void osmindel_rescale(int scale) {
  if (osmindel::web::the_page != nullptr) osmindel::web::the_page->Rescale(scale);
}

extern "C" EMSCRIPTEN_KEEPALIVE void osmindel_pointer(int type, int touch, int x, int y, int button, int buttons,
                                                      int mods, double time, int primary) {
  if (osmindel::web::the_page == nullptr || primary == 0) return;
  osmindel::web::PageEvent event;
  event.kind = osmindel::web::PageEvent::kPointer;
  event.type = type, event.touch = touch != 0, event.x = x, event.y = y;
  event.button = button, event.buttons = buttons, event.mods = mods;
  event.time = static_cast<std::uint32_t>(static_cast<std::uint64_t>(time));
  osmindel::web::the_page->Push(event);
}
