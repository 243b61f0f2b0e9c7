#include "platform/x11/x11_toolkit.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "app/icon.h"
#include "app/pointer.h"

namespace osmindel {
namespace {
// Before Xlib, whose KeyPress is a macro.
void DeliverKeyPress(WindowEvents& events, std::int16_t code) { events.KeyPress(code); }
}  // namespace
}  // namespace osmindel

// Xlib last: its macros (None, Status, KeyPress, ...) clash with other headers.
#include "platform/x11/frame_image.h"
#include "platform/x11/keyboard.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>

namespace osmindel {

namespace {

// The Motif hints every common window manager honours for decorations and functions:
// border and title only, move as the one function.
constexpr unsigned long kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
constexpr unsigned long kMwmFuncMove = 4;
constexpr unsigned long kMwmDecorBorder = 2, kMwmDecorTitle = 8;

constexpr unsigned int kAllButtons = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;

enum AtomName { kWmProtocols, kWmDeleteWindow, kNetWmName, kUtf8String, kNetWmIcon, kNetWmPid, kMotifWmHints, kAtomCount };
const char* kAtomNames[kAtomCount] = {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "_NET_WM_NAME",   "UTF8_STRING",
                                      "_NET_WM_ICON", "_NET_WM_PID",      "_MOTIF_WM_HINTS"};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "osmindel: %s\n", what.c_str());
  std::exit(1);
}

// Async-signal-safe, for the handlers Xlib calls from deep inside a request.
[[noreturn]] void FailNow(const char* line) {
  (void)!write(STDERR_FILENO, line, std::strlen(line));
  _exit(1);
}

::Window g_window = 0;  // for the error handler, which gets no context of its own

int OnLostConnection(Display*) { FailNow("osmindel: lost the connection to the display\n"); }

// Requests that race with the window manager may fail harmlessly: the input focus asked
// for as the manager reframes the window, a property of a window it has just replaced.
// An error about the program's own window means it was destroyed from outside.
int OnProtocolError(Display* display, XErrorEvent* error) {
  if (error->resourceid == g_window && (error->error_code == BadWindow || error->error_code == BadDrawable))
    FailNow("osmindel: the window was destroyed from outside\n");
  switch (error->request_code) {
    case X_SetInputFocus:
    case X_ChangeProperty:
    case X_GetProperty:
    case X_ConfigureWindow:
    case X_SendEvent:
      return 0;
    default:
      break;
  }
  char text[160] = "";
  XGetErrorText(display, error->error_code, text, sizeof text);
  char line[256];
  std::snprintf(line, sizeof line, "osmindel: the display refused a request (%d): %s\n", error->request_code, text);
  FailNow(line);
}

// Screen pixels per picture pixel for the desktop's density (Xft.dpi).
int DesktopScale(Display* display) {
  const char* resources = XResourceManagerString(display);
  if (resources == nullptr) return 1;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  char* type = nullptr;
  XrmValue value{};
  double dpi = 96;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) == True && value.addr != nullptr)
    dpi = std::strtod(value.addr, nullptr);
  XrmDestroyDatabase(database);
  return ScaleForDpi(dpi);
}

}  // namespace

struct X11Toolkit::Window {
  // A frame as its image holder keeps it: the bitmap's own 1-bit rows, nothing converted.
  struct X11Picture : Picture {
    const frames::BmpFile* bitmap = nullptr;
  };

  Display* display = nullptr;
  int screen = 0;
  ::Window window = 0;
  GC gc = nullptr;
  Atom atoms[kAtomCount] = {};
  std::optional<Keyboard> keyboard;
  std::optional<PointerTranslator> pointer;
  WindowEvents* events = nullptr;

  std::vector<frames::BmpFile> bitmaps;
  std::vector<X11Picture> pictures;
  const X11Picture* on_show = nullptr;
  int scale = 1;
  unsigned long black = 0, white = 1, greys[3] = {};  // greys: 0x40, 0x80, 0xC0

  std::optional<FrameImage> frame_image;

  bool mapped = false;
  bool viewable = false;
  bool activated = false;

  unsigned long Colour(std::uint8_t grey, bool fall_back_to_white);
  unsigned long EdgePixel(std::uint8_t grey) const;
  void CreateWindow(int requested_scale);
  void SetHints(int width, int height);
  void DrawEdge();
  void Send(const X11Picture& picture);
  void Dispatch(XEvent& event);
};

unsigned long X11Toolkit::Window::Colour(std::uint8_t grey, bool fall_back_to_white) {
  // A true-colour visual's pixel is the grey in each of its masks, with no round trip;
  // a colour map allocates it, and one that is full gives black or white.
  const Visual* visual = DefaultVisual(display, screen);
  if (visual->c_class == TrueColor) {
    unsigned long pixel = 0;
    for (const unsigned long mask : {visual->red_mask, visual->green_mask, visual->blue_mask}) {
      const unsigned long lowest = mask & ~(mask - 1);
      pixel |= (static_cast<unsigned long>(std::lround(grey / 255.0 * static_cast<double>(mask / lowest))) * lowest) & mask;
    }
    return pixel;
  }
  XColor colour{};
  colour.red = colour.green = colour.blue = static_cast<unsigned short>(grey * 257);
  colour.flags = DoRed | DoGreen | DoBlue;
  if (XAllocColor(display, DefaultColormap(display, screen), &colour)) return colour.pixel;
  return fall_back_to_white ? WhitePixel(display, screen) : BlackPixel(display, screen);
}

unsigned long X11Toolkit::Window::EdgePixel(std::uint8_t grey) const {
  switch (grey) {
    case kEdgeInnerDark: return greys[0];
    case kEdgeOuterDark: return greys[1];
    case kEdgeInnerLight: return greys[2];
    default: return grey < 0x80 ? black : white;
  }
}

void X11Toolkit::Window::CreateWindow(int requested_scale) {
  scale = requested_scale != 0 ? requested_scale : DesktopScale(display);
  const int width = kClientWidth * scale, height = kClientHeight * scale;
  const ::Window root = RootWindow(display, screen);

  black = BlackPixel(display, screen);
  white = WhitePixel(display, screen);
  greys[0] = Colour(kEdgeInnerDark, false);
  greys[1] = Colour(kEdgeOuterDark, false);
  greys[2] = Colour(kEdgeInnerLight, true);

  // With a window manager running, it places new windows; without one, the window is
  // centred so that it lies wholly on the screen.
  XWindowAttributes root_attributes;
  XGetWindowAttributes(display, root, &root_attributes);
  int x = 0, y = 0;
  if ((root_attributes.all_event_masks & SubstructureRedirectMask) == 0) {
    x = std::max(0, (root_attributes.width - width) / 2);
    y = std::max(0, (root_attributes.height - height) / 2);
  }

  XSetWindowAttributes attributes{};
  attributes.background_pixel = white;  // what a larger window shows beside Picture1
  attributes.border_pixel = black;
  attributes.bit_gravity = NorthWestGravity;  // resizing keeps what is drawn in place
  window = XCreateWindow(display, root, x, y, width, height, 0, CopyFromParent, InputOutput,
                         CopyFromParent, CWBackPixel | CWBorderPixel | CWBitGravity, &attributes);
  g_window = window;
  gc = XCreateGC(display, window, 0, nullptr);
  XSetGraphicsExposures(display, gc, False);
  SetHints(width, height);
}

void X11Toolkit::Window::SetHints(int width, int height) {
  XInternAtoms(display, const_cast<char**>(kAtomNames), kAtomCount, False, atoms);  // one round trip
  Atom& motif = atoms[kMotifWmHints];

  XSizeHints size{};
  size.flags = PMinSize | PMaxSize;
  size.min_width = size.max_width = width;
  size.min_height = size.max_height = height;
  XWMHints wm{};
  wm.flags = InputHint | StateHint;
  wm.input = True;
  wm.initial_state = NormalState;
  XClassHint class_hint{const_cast<char*>(kAppId), const_cast<char*>("Osmindel")};
  XTextProperty name{reinterpret_cast<unsigned char*>(const_cast<char*>(kCaption)), XA_STRING, 8,
                     sizeof kCaption - 1};
  XSetWMProperties(display, window, &name, &name, nullptr, 0, &size, &wm, &class_hint);
  XChangeProperty(display, window, atoms[kNetWmName], atoms[kUtf8String], 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(kCaption), sizeof kCaption - 1);
  XSetWMProtocols(display, window, &atoms[kWmDeleteWindow], 1);
  const long pid = getpid();
  XChangeProperty(display, window, atoms[kNetWmPid], XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  char host[256] = "";
  if (gethostname(host, sizeof host - 1) == 0) {
    XTextProperty machine{reinterpret_cast<unsigned char*>(host), XA_STRING, 8, std::strlen(host)};
    XSetWMClientMachine(display, window, &machine);
  }
  const long motif_hints[5] = {static_cast<long>(kMwmHintsFunctions | kMwmHintsDecorations),
                               static_cast<long>(kMwmFuncMove),
                               static_cast<long>(kMwmDecorBorder | kMwmDecorTitle), 0, 0};
  XChangeProperty(display, window, motif, motif, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(motif_hints), 5);

  if (!bitmaps.empty()) {
    // Format 32 properties travel as longs, whatever their width.
    const Icon icon = MakeIcon(bitmaps.front());
    std::vector<long> values{kIconSize, kIconSize};
    values.reserve(2 + icon.pixels.size());
    for (std::uint8_t white_pixel : icon.pixels) values.push_back(white_pixel ? 0xFFFFFFFFL : 0xFF000000L);
    XChangeProperty(display, window, atoms[kNetWmIcon], XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
  }
}

void X11Toolkit::Window::DrawEdge() {
  // Picture1's sunken edge. Its lower part lies below the window unless the window is
  // made taller.
  const int s = scale;
  auto fill = [&](unsigned long pixel, int x, int y, int width, int height) {
    XSetForeground(display, gc, pixel);
    XFillRectangle(display, window, gc, x * s, y * s, width * s, height * s);
  };
  for (const EdgeRect& r : EdgeRects()) fill(EdgePixel(r.grey), r.x, r.y, r.width, r.height);
  if (on_show == nullptr) fill(white, kBorder, kBorder, kInnerWidth, kVisibleInnerRows);
}

void X11Toolkit::Window::Send(const X11Picture& picture) {
  frame_image->Show(*picture.bitmap, window, gc, kBorder * scale, kBorder * scale);
}

X11Toolkit::X11Toolkit(std::vector<frames::BmpFile> bitmaps, int scale) : window_(std::make_unique<Window>()) {
  Window& w = *window_;
  w.bitmaps = std::move(bitmaps);
  w.display = XOpenDisplay(nullptr);
  if (w.display == nullptr) {
    const char* name = XDisplayName(nullptr);
    Fail(name != nullptr && *name != '\0'
             ? std::string("cannot open the window: cannot connect to the X display \"") + name + "\""
             : std::string("cannot open the window: cannot connect to the X display: DISPLAY is not set"));
  }
  XSetIOErrorHandler(OnLostConnection);
  XSetErrorHandler(OnProtocolError);
  prctl(PR_SET_TIMERSLACK, 1UL);  // wake from the pacing pause on time, not up to 50 µs late
  w.screen = DefaultScreen(w.display);  // the screen that DISPLAY names

  w.CreateWindow(scale);
  w.pictures.resize(w.bitmaps.size());
  for (std::size_t i = 0; i < w.bitmaps.size(); ++i) {
    w.pictures[i].holder = static_cast<int>(i) + 1;
    w.pictures[i].bitmap = &w.bitmaps[i];
  }
  w.frame_image.emplace(w.display, w.screen, w.scale, w.black, w.white);

  w.keyboard.emplace(w.display, w.window);
  XSelectInput(w.display, w.window,
               // Key releases too: input methods may act on them.
               ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask |
                   PointerMotionMask | FocusChangeMask | StructureNotifyMask);
  XMapWindow(w.display, w.window);
  XFlush(w.display);
}

X11Toolkit::~X11Toolkit() {
  Window& w = *window_;
  w.keyboard.reset();
  w.frame_image.reset();
  if (w.display != nullptr) XCloseDisplay(w.display);
}

void X11Toolkit::RunUntilActivated(WindowEvents& events) {
  Window& w = *window_;
  w.events = &events;
  w.pointer.emplace(events, w.scale);
  for (;;) {
    // A window manager that is starting up may drop the request to map the window (one
    // that discards its queue does): until the window is mapped, ask again each second.
    if (!w.mapped && XPending(w.display) == 0) {
      pollfd readable{ConnectionNumber(w.display), POLLIN, 0};
      if (poll(&readable, 1, 1000) == 0) {
        XMapWindow(w.display, w.window);
        XFlush(w.display);
        continue;
      }
    }
    XEvent event;
    XNextEvent(w.display, &event);
    w.Dispatch(event);
    if (XPending(w.display) == 0) XFlush(w.display);
  }
}

const Picture* X11Toolkit::ImagePicture(int holder) { return &window_->pictures.at(holder - 1); }

void X11Toolkit::ShowPicture(const Picture* picture) {
  Window& w = *window_;
  const auto* shown = static_cast<const Window::X11Picture*>(picture);
  if (shown == w.on_show) return;  // already on screen: an expose alone repaints it
  w.on_show = shown;
  w.Send(*shown);
  XFlush(w.display);
}

void X11Toolkit::YieldToEvents() {
  // Every event that has arrived by now. Xlib reads the connection a few kilobytes at a
  // time and only once its queue is empty, so it is read again until nothing is waiting.
  Window& w = *window_;
  while (int pending = XEventsQueued(w.display, QueuedAfterReading)) {
    for (; pending > 0; --pending) {
      XEvent event;
      XNextEvent(w.display, &event);
      w.Dispatch(event);
    }
  }
  XFlush(w.display);
}

void X11Toolkit::WaitForEvent() {
  // XPending flushes what is still to be sent and reads what has arrived; only with
  // nothing queued does the sleep on the connection begin.
  Display* display = window_->display;
  while (XPending(display) == 0) {
    pollfd readable{ConnectionNumber(display), POLLIN, 0};
    poll(&readable, 1, -1);
  }
}

void X11Toolkit::Window::Dispatch(XEvent& event) {
  if (keyboard->Filter(event)) return;  // part of a compose sequence or an input method's
  if (frame_image->IsCompletion(event)) return;
  switch (event.type) {
    case KeyPress:
      for (const std::int16_t code : keyboard->Characters(event.xkey)) DeliverKeyPress(*events, code);
      break;
    case ButtonPress:
      pointer->Press(event.xbutton.x, event.xbutton.y, static_cast<int>(event.xbutton.button),
                     static_cast<std::uint32_t>(event.xbutton.time));
      break;
    case ButtonRelease: {
      // The state is the one before the event: it still names the button being released.
      const unsigned int button = event.xbutton.button;
      const unsigned int this_button = button >= 1 && button <= 5 ? (Button1Mask << (button - 1)) : 0;
      pointer->Release(event.xbutton.x, event.xbutton.y, static_cast<int>(button),
                       (event.xbutton.state & kAllButtons & ~this_button) != 0);
      break;
    }
    case MotionNotify: {
      const unsigned int state = event.xmotion.state;
      pointer->Motion(event.xmotion.x, event.xmotion.y,
                      ButtonState(state & Button1Mask, state & Button3Mask, state & Button2Mask),
                      ShiftState(state & ShiftMask, state & ControlMask, state & Mod1Mask));
      break;
    }
    case Expose:
      if (!viewable) {
        // Only a viewable window may take the focus; a refusal is no failure.
        viewable = true;
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
      }
      if (event.xexpose.count == 0) {
        DrawEdge();
        if (on_show != nullptr) Send(*on_show);
      }
      break;
    case FocusIn:
      if (!activated && event.xfocus.detail != NotifyPointer) {
        activated = true;  // later focus gains (after a click, a restore) are not Activate
        XFlush(display);
        events->Activate();
      }
      break;
    case ClientMessage:
      // A close request from the window manager ends the program as Escape does.
      if (event.xclient.message_type == atoms[kWmProtocols] &&
          static_cast<Atom>(event.xclient.data.l[0]) == atoms[kWmDeleteWindow]) {
        _exit(0);  // as EndProcess: nothing is drawn that clearing would erase
      }
      break;
    case MapNotify:
      mapped = true;
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window) FailNow("osmindel: the window was destroyed from outside\n");
      break;
    default:
      break;
  }
}

void X11Toolkit::ClearWindow() {
  // Nothing is ever drawn on the window's own surface at run time, so there is nothing to
  // erase: Picture1's edge and the frame on show stay.
}

void X11Toolkit::EndProcess() { _exit(0); }

std::int64_t X11Toolkit::NowNanos() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void X11Toolkit::WaitUntil(std::int64_t deadline_nanos) {
  const timespec deadline{static_cast<time_t>(deadline_nanos / 1'000'000'000),
                          static_cast<long>(deadline_nanos % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace osmindel
