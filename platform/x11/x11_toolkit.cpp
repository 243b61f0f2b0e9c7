#include "platform/x11/x11_toolkit.h"

#include <poll.h>
#include <signal.h>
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
#include "platform/monotonic_clock.h"

namespace osmindel::x11 {
namespace {
// Before Xlib, whose KeyPress is a macro.
void DeliverKeyPress(WindowEvents& events, std::int16_t code) { events.KeyPress(code); }
}  // namespace
}  // namespace osmindel::x11

// Xlib last: its macros (None, Status, KeyPress, ...) clash with other headers.
#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xresource.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/randrproto.h>
#include <xcb/xcbext.h>
#include "platform/x11/frame_painter.h"
#include "platform/x11/keyboard.h"

namespace osmindel::x11 {

namespace {

// The Motif hints every common window manager honours for decorations and functions:
// border and title only, move as the one function.
constexpr unsigned long kMwmHintsFunctions = 1, kMwmHintsDecorations = 2;
constexpr unsigned long kMwmFuncMove = 4;
constexpr unsigned long kMwmDecorBorder = 2, kMwmDecorTitle = 8;

constexpr unsigned int kAllButtons = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;

enum AtomName {
  kWmProtocols,
  kWmDeleteWindow,
  kNetWmName,
  kUtf8String,
  kNetWmIcon,
  kNetWmPid,
  kMotifWmHints,
  kAtomCount
};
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

// The one global: Xlib's error handler gets no context of its own, and it must know the
// program's window and whether a refusal is the answer the frame painter waits for.
struct ErrorContext {
  ::Window window = 0;
  RequestRefusal shm;
} g_errors;

int OnLostConnection(Display*) { FailNow("osmindel: lost the connection to the display\n"); }

// A display that accepts the connection and then says nothing (a dead tunnel) is given
// this long to answer the set-up and the first request; once the window is up, a server
// that stalls is waited for.
constexpr unsigned int kAnswerSeconds = 5;
char g_silent_line[320];

void OnSilentDisplay(int) { FailNow(g_silent_line); }

void ExpectAnswerSoon() {
  const char* name = XDisplayName(nullptr);
  std::snprintf(g_silent_line, sizeof g_silent_line,
                "osmindel: cannot open the window: the X display \"%s\" does not answer\n",
                name != nullptr ? name : "");
  struct sigaction action {};
  action.sa_handler = OnSilentDisplay;
  sigaction(SIGALRM, &action, nullptr);
  alarm(kAnswerSeconds);
}

void AnswerCame() {
  alarm(0);
  signal(SIGALRM, SIG_DFL);
}

// The only errors that are no failure: those of requests that race with a window manager
// or with an input method's server, whose windows may go at any moment. An error about
// the program's own window means it was destroyed from outside.
bool IsHarmless(const XErrorEvent& error) {
  const bool own_window = error.resourceid == g_errors.window;
  switch (error.request_code) {
    case X_SetInputFocus:  // asked for as the manager reframes or unmaps the window
      return error.error_code == BadMatch;
    case X_SendEvent:  // to an input method's window that has just gone
    case X_GetProperty:
    case X_ChangeProperty:
    case X_DeleteProperty:
    case X_ConvertSelection:
    case X_ChangeWindowAttributes: return error.error_code == BadWindow && !own_window;
    default: return false;
  }
}

int OnProtocolError(Display* display, XErrorEvent* error) {
  if (error->request_code == g_errors.shm.major_opcode) {
    g_errors.shm.refused = true;
    return 0;
  }
  if (error->resourceid == g_errors.window && (error->error_code == BadWindow || error->error_code == BadDrawable))
    FailNow("osmindel: the window was destroyed from outside\n");
  if (IsHarmless(*error)) return 0;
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

  std::optional<FramePainter> painter;

  bool mapped = false;
  bool obscured = false;  // wholly covered by other windows
  bool viewable = false;
  std::int64_t refresh_period = 0;  // the monitor's, in nanoseconds; 0: not asked yet
  std::int64_t last_shown = 0;      // when a picture was last sent

  bool Visible() const { return mapped && !obscured; }
  // Sends what has changed since the frame last painted, once the window can be seen.
  void PaintOnShow();
  // The refresh period of the monitor that shows the window, from RandR; 60 Hz where it
  // gives none.
  std::int64_t RefreshPeriod();

  unsigned long Colour(std::uint8_t grey, bool fall_back_to_white);
  unsigned long EdgePixel(std::uint8_t grey) const;
  void CreateWindow(int requested_scale);
  void SetHints(int width, int height);
  void DrawEdge();
  void Dispatch(XEvent& event);
  void Handle(XEvent& event);  // an event that the input method and the painter passed on
  // The largest scale up to `wanted` at which the window fits the screen's work area.
  int FitToScreen(int wanted, const XWindowAttributes& root, bool managed);
  // Without a window manager: the monitor that holds the pointer, the whole root if the
  // server tells of none.
  XRectangle PointerMonitor(const XWindowAttributes& root);
};

unsigned long X11Toolkit::Window::Colour(std::uint8_t grey, bool fall_back_to_white) {
  // A true-colour visual's pixel is the grey in each of its masks, with no round trip;
  // a colour map allocates it, and one that is full gives black or white.
  const Visual* visual = DefaultVisual(display, screen);
  if (visual->c_class == TrueColor) {
    unsigned long pixel = 0;
    for (const unsigned long mask : {visual->red_mask, visual->green_mask, visual->blue_mask}) {
      const unsigned long lowest = mask & ~(mask - 1);
      pixel |=
          (static_cast<unsigned long>(std::lround(grey / 255.0 * static_cast<double>(mask / lowest))) * lowest) & mask;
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

XRectangle X11Toolkit::Window::PointerMonitor(const XWindowAttributes& root) {
  XRectangle monitor{0, 0, static_cast<unsigned short>(root.width), static_cast<unsigned short>(root.height)};
  // Xinerama's heads: those of a server with several screens joined, and the monitors of
  // any server with RandR, which answers the same query.
  int count = 0;
  XineramaScreenInfo* heads = XineramaIsActive(display) ? XineramaQueryScreens(display, &count) : nullptr;
  if (heads == nullptr) return monitor;
  ::Window root_window = 0, child = 0;
  int px = 0, py = 0, wx = 0, wy = 0;
  unsigned int mask = 0;
  const bool pointer_here = XQueryPointer(display, root.root, &root_window, &child, &px, &py, &wx, &wy, &mask);
  for (int i = 0; i < count; ++i) {
    const XineramaScreenInfo& head = heads[i];
    const bool holds = pointer_here && px >= head.x_org && px < head.x_org + head.width && py >= head.y_org &&
                       py < head.y_org + head.height;
    if (i == 0 || holds)
      monitor = {head.x_org, head.y_org, static_cast<unsigned short>(head.width),
                 static_cast<unsigned short>(head.height)};
    if (holds) break;
  }
  XFree(heads);
  return monitor;
}

int X11Toolkit::Window::FitToScreen(int wanted, const XWindowAttributes& root, bool managed) {
  if (wanted <= 1) return wanted;
  // A window manager publishes the desktop's work area, the screen less its panels.
  int work_width = root.width, work_height = root.height;
  const Atom work_area = managed ? XInternAtom(display, "_NET_WORKAREA", True) : None;
  if (work_area != None) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root.root, work_area, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr && format == 32 && count == 4) {
      const long* area = reinterpret_cast<const long*>(data);
      work_width = static_cast<int>(area[2]);
      work_height = static_cast<int>(area[3]);
    }
    if (data != nullptr) XFree(data);
  }
  return FitScale(wanted, work_width, work_height);
}

void X11Toolkit::Window::CreateWindow(int requested_scale) {
  const ::Window root = RootWindow(display, screen);
  XWindowAttributes root_attributes;
  XGetWindowAttributes(display, root, &root_attributes);
  const bool managed = (root_attributes.all_event_masks & SubstructureRedirectMask) != 0;
  const int wanted = requested_scale != 0 ? requested_scale : DesktopScale(display);
  // With a window manager running, it places new windows; without one, the window is
  // centred on the pointer's monitor, and fits it.
  const XRectangle monitor = managed ? XRectangle{} : PointerMonitor(root_attributes);
  scale = managed ? FitToScreen(wanted, root_attributes, managed) : FitScale(wanted, monitor.width, monitor.height);
  if (requested_scale != 0) std::fputs(ScaleNotice(requested_scale, scale).c_str(), stderr);
  const int width = kClientWidth * scale, height = kClientHeight * scale;

  black = BlackPixel(display, screen);
  white = WhitePixel(display, screen);
  greys[0] = Colour(kEdgeInnerDark, false);
  greys[1] = Colour(kEdgeOuterDark, false);
  greys[2] = Colour(kEdgeInnerLight, true);

  int x = 0, y = 0;
  if (!managed) {
    x = monitor.x + std::max(0, (monitor.width - width) / 2);
    y = monitor.y + std::max(0, (monitor.height - height) / 2);
  }

  XSetWindowAttributes attributes{};
  attributes.background_pixel = white;  // what a larger window shows beside Picture1
  attributes.border_pixel = black;
  attributes.bit_gravity = NorthWestGravity;  // resizing keeps what is drawn in place
  window = XCreateWindow(display, root, x, y, width, height, 0, CopyFromParent, InputOutput, CopyFromParent,
                         CWBackPixel | CWBorderPixel | CWBitGravity, &attributes);
  g_errors.window = window;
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
  XTextProperty name{reinterpret_cast<unsigned char*>(const_cast<char*>(kCaption)), XA_STRING, 8, sizeof kCaption - 1};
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
                               static_cast<long>(kMwmFuncMove), static_cast<long>(kMwmDecorBorder | kMwmDecorTitle), 0,
                               0};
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

namespace {

// RandR's requests, made in its own protocol through xcb, so that asking one monitor's
// rate once costs no library of its own (and the two that a client library would bring).
xcb_extension_t randr_extension = {"RANDR", 0};

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class Reply>
using RandrReply = std::unique_ptr<Reply, FreeReply>;

// Sends `request`, one of RandR's whose minor opcode is `minor`, and waits for its reply:
// the fixed part as Reply, followed by the reply's list; null on an error.
template <class Reply, class Request>
RandrReply<Reply> AskRandr(xcb_connection_t* connection, std::uint8_t minor, Request request) {
  static_assert(sizeof(Request) % 4 == 0 && sizeof(Reply) == 32, "RandR's wire layout");
  request.randrReqType = minor;                           // xcb fills in the major opcode and the length
  iovec parts[3] = {{}, {}, {&request, sizeof request}};  // xcb uses the two before the request
  const xcb_protocol_request_t kind = {1, &randr_extension, minor, 0};
  const unsigned int sequence = xcb_send_request(connection, XCB_REQUEST_CHECKED, parts + 2, &kind);
  xcb_generic_error_t* error = nullptr;
  RandrReply<Reply> reply(static_cast<Reply*>(xcb_wait_for_reply(connection, sequence, &error)));
  std::free(error);
  return reply;
}

}  // namespace

std::int64_t X11Toolkit::Window::RefreshPeriod() {
  constexpr std::int64_t kSixtyHertz = 16'666'667;
  xcb_connection_t* connection = XGetXCBConnection(display);
  const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &randr_extension);
  if (randr == nullptr || !randr->present) return kSixtyHertz;
  // Screen resources as they stand need version 1.3, which is also announced by asking.
  xRRQueryVersionReq version_asked{};
  version_asked.majorVersion = 1;
  version_asked.minorVersion = 3;
  const auto version = AskRandr<xRRQueryVersionReply>(connection, X_RRQueryVersion, version_asked);
  if (version == nullptr || version->majorVersion < 1 || (version->majorVersion == 1 && version->minorVersion < 3))
    return kSixtyHertz;
  xRRGetScreenResourcesCurrentReq resources_asked{};
  resources_asked.window = static_cast<CARD32>(RootWindow(display, screen));
  const auto resources =
      AskRandr<xRRGetScreenResourcesCurrentReply>(connection, X_RRGetScreenResourcesCurrent, resources_asked);
  // Its lists must lie within what came, whatever the server says they hold.
  if (resources == nullptr ||
      (std::size_t{resources->nCrtcs} + resources->nOutputs) * 4 + std::size_t{resources->nModes} * sz_xRRModeInfo >
          std::size_t{resources->length} * 4)
    return kSixtyHertz;
  // The reply's lists: the CRTCs, the outputs, then the modes.
  const auto* list = reinterpret_cast<const unsigned char*>(resources.get() + 1);
  auto crtc_id = [&](int i) {
    CARD32 id;
    std::memcpy(&id, list + 4 * i, sizeof id);
    return id;
  };
  auto mode_info = [&](int i) {
    xRRModeInfo mode;
    std::memcpy(&mode, list + 4 * (resources->nCrtcs + resources->nOutputs) + sz_xRRModeInfo * i, sizeof mode);
    return mode;
  };
  static_assert(sizeof(xRRModeInfo) == sz_xRRModeInfo, "RandR's wire layout");
  // The monitor under the window's place on the root, or the first one lit.
  XWindowAttributes placed{};
  XGetWindowAttributes(display, window, &placed);
  int cx = 0, cy = 0;
  ::Window child = 0;
  XTranslateCoordinates(display, window, RootWindow(display, screen), placed.width / 2, placed.height / 2, &cx, &cy,
                        &child);
  std::int64_t period = 0;
  for (int i = 0; i < resources->nCrtcs; ++i) {
    xRRGetCrtcInfoReq crtc_asked{};
    crtc_asked.crtc = crtc_id(i);
    crtc_asked.configTimestamp = resources->configTimestamp;
    const auto crtc = AskRandr<xRRGetCrtcInfoReply>(connection, X_RRGetCrtcInfo, crtc_asked);
    if (crtc == nullptr) continue;
    const bool holds =
        cx >= crtc->x && cx < crtc->x + int{crtc->width} && cy >= crtc->y && cy < crtc->y + int{crtc->height};
    for (int m = 0; crtc->mode != None && m < resources->nModes; ++m) {
      const xRRModeInfo mode = mode_info(m);
      if (mode.id != crtc->mode || mode.hTotal == 0 || mode.vTotal == 0 || mode.dotClock == 0) continue;
      double lines = mode.vTotal;
      if (mode.modeFlags & RR_DoubleScan) lines *= 2;
      if (mode.modeFlags & RR_Interlace) lines /= 2;
      const auto found = static_cast<std::int64_t>(1e9 * mode.hTotal * lines / static_cast<double>(mode.dotClock));
      if (period == 0 || holds) period = found;
    }
    if (holds && period != 0) break;
  }
  return period > 0 ? period : kSixtyHertz;
}

X11Toolkit::X11Toolkit(std::vector<frames::BmpFile> bitmaps, int scale) : window_(std::make_unique<Window>()) {
  Window& w = *window_;
  w.bitmaps = std::move(bitmaps);
  ExpectAnswerSoon();
  w.display = XOpenDisplay(nullptr);
  if (w.display == nullptr) {
    const char* name = XDisplayName(nullptr);
    Fail(name != nullptr && *name != '\0'
             ? std::string("cannot open the window: cannot connect to the X display \"") + name + "\""
             : std::string("cannot open the window: cannot connect to the X display: DISPLAY is not set"));
  }
  XSetIOErrorHandler(OnLostConnection);
  XSetErrorHandler(OnProtocolError);
  prctl(PR_SET_TIMERSLACK, 1UL);        // wake from the pacing pause on time, not up to 50 µs late
  w.screen = DefaultScreen(w.display);  // the screen that DISPLAY names

  w.CreateWindow(scale);  // its first request waits for the server's answer
  AnswerCame();
  w.pictures.resize(w.bitmaps.size());
  for (std::size_t i = 0; i < w.bitmaps.size(); ++i) {
    w.pictures[i].holder = static_cast<int>(i) + 1;
    w.pictures[i].bitmap = &w.bitmaps[i];
  }
  w.painter.emplace(w.display, w.screen, w.scale, w.black, w.white, g_errors.shm);

  w.keyboard.emplace(w.display, w.window);
  XSelectInput(w.display, w.window,
               // Key releases too: input methods may act on them.
               ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                   FocusChangeMask | StructureNotifyMask | VisibilityChangeMask);
  XMapWindow(w.display, w.window);
  XFlush(w.display);
}

X11Toolkit::~X11Toolkit() {
  Window& w = *window_;
  w.keyboard.reset();
  w.painter.reset();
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
  w.last_shown = NowNanos();
  if (!w.Visible()) return;  // painted once the window can be seen again
  w.painter->Show(*shown->bitmap, w.window, w.gc, kBorder * w.scale, kBorder * w.scale);
  XFlush(w.display);
}

void X11Toolkit::Window::PaintOnShow() {
  if (Visible() && on_show != nullptr && !painter->Shows(*on_show->bitmap))
    painter->Show(*on_show->bitmap, window, gc, kBorder * scale, kBorder * scale);
}

std::int64_t X11Toolkit::NextRefresh() {
  Window& w = *window_;
  // Asked once the loop first needs it, after the first frame: RandR's round trips stay
  // off the start-up.
  if (w.refresh_period == 0) w.refresh_period = w.RefreshPeriod();
  return w.last_shown + w.refresh_period;
}

void X11Toolkit::TakeEvents() {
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

bool X11Toolkit::Sleep(std::int64_t wake) {
  // On the connection, so that what arrives (an input method's round trip for a key too)
  // is read as it comes. Events Xlib has already read end it at once.
  Window& w = *window_;
  XFlush(w.display);  // which may read events too, when the server's side is full
  if (XEventsQueued(w.display, QueuedAlready) > 0) return false;
  pollfd readable{ConnectionNumber(w.display), POLLIN, 0};
  if (wake == kNever) {
    poll(&readable, 1, -1);
    return false;
  }
  const std::int64_t left = wake - NowNanos();
  if (left <= 0) return true;
  const timespec timeout = TimeLeftUntil(wake);
  return ppoll(&readable, 1, &timeout, nullptr) == 0;
}

void X11Toolkit::Window::Dispatch(XEvent& event) {
  if (keyboard->Filter(event)) return;  // part of a compose sequence or an input method's
  if (painter->IsCompletion(event)) return;
  Handle(event);
}

void X11Toolkit::Window::Handle(XEvent& event) {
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
        PaintOnShow();
        DrawEdge();
        painter->Repaint(window, gc, kBorder * scale, kBorder * scale);
      }
      break;
    case FocusIn:
      if (event.xfocus.detail != NotifyPointer) {
        XFlush(display);
        events->Activate();
      }
      break;
    case ClientMessage:
      if (event.xclient.message_type == atoms[kWmProtocols] &&
          static_cast<Atom>(event.xclient.data.l[0]) == atoms[kWmDeleteWindow])
        events->CloseRequested();
      break;
    case MapNotify:
      mapped = true;
      PaintOnShow();
      break;
    case UnmapNotify:
      mapped = false;  // minimised, or unmapped from outside: nothing is sent meanwhile
      break;
    case VisibilityNotify:
      obscured = event.xvisibility.state == VisibilityFullyObscured;
      PaintOnShow();
      break;
    case ConfigureNotify:
      // Made taller from outside: the rows of Picture1 then on show take the pointer too.
      pointer->SetClientHeight(event.xconfigure.height);
      break;
    case DestroyNotify:
      if (event.xdestroywindow.window == window) FailNow("osmindel: the window was destroyed from outside\n");
      break;
    default: break;
  }
}

void X11Toolkit::ClearWindow() {
  // Nothing is ever drawn on the window's own surface at run time, so there is nothing to
  // erase: Picture1's edge and the frame on show stay.
}

void X11Toolkit::EndProcess() { _exit(0); }

std::int64_t X11Toolkit::NowNanos() { return MonotonicNanos(); }

}  // namespace osmindel::x11
