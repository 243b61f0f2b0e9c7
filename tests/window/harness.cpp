#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <thread>

#include "frames/frames.h"

// Xlib last: its macros (None, Status, ...) clash with other headers.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace osmindel::window_testing {

namespace {

using Clock = std::chrono::steady_clock;

Display* AsDisplay(void* display) { return static_cast<Display*>(display); }

// Drawn on the first call and kept, because HolderOnShow may compare one screenshot with many
// frames.
const std::vector<frames::BmpFile>& Bitmaps() {
  static const std::vector<frames::BmpFile> bitmaps = frames::DrawAllFrames();
  return bitmaps;
}

constexpr int kClientWidth = 253;
constexpr int kFrameLeft = 2, kFrameTop = 2, kVisibleColumns = 249;

}  // namespace

// OSMINDEL_PROGRAM replaces the built executable and may hold several words parted by semicolons:
// "a;b c" gives "a" and "b c", so spaces need no quoting. The caller's arguments follow.
std::vector<std::string> ProgramCommand(const std::vector<std::string>& arguments) {
  std::vector<std::string> command;
  const char* given = std::getenv("OSMINDEL_PROGRAM");
  if (given == nullptr || *given == '\0') {
    command.push_back(OSMINDEL_EXE);
  } else {
    std::string rest = given;
    // Takes the text before the first semicolon, then erases through it. What is left after the
    // last one is pushed below, so a value with no semicolon gives one word.
    for (std::size_t semicolon; (semicolon = rest.find(';')) != std::string::npos; rest.erase(0, semicolon + 1))
      command.push_back(rest.substr(0, semicolon));
    command.push_back(rest);
  }
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

// Must use the same test as ProgramCommand: an unset and an empty variable both mean the built
// executable.
bool NativeProgram() {
  const char* given = std::getenv("OSMINDEL_PROGRAM");
  return given == nullptr || *given == '\0';
}

namespace {

// The test's own connection broken: the server has gone or has dropped this client. One
// line, and the exit ends the test's servers and programs (support/process).
int OnLostTestConnection(Display* display) {
  std::fprintf(stderr, "window test: the test's own connection to the X server %s broke\n", DisplayString(display));
  std::exit(1);
}

}  // namespace

XClient::XClient(const std::string& display) {
  XSetIOErrorHandler(OnLostTestConnection);
  display_ = XOpenDisplay(display.c_str());
}

XClient::~XClient() {
  if (display_ != nullptr) XCloseDisplay(AsDisplay(display_));
}

namespace {

// Looks for a viewable window named `caption` below `parent`, depth first (a window
// manager puts the program's window inside a frame of its own).
Window FindNamed(Display* display, Window parent, const std::string& caption) {
  Window root_return, parent_return, *children = nullptr;
  unsigned int count = 0;
  // Fails if `parent` was destroyed since it was listed, which counts as nothing found here.
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && found == 0; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name != nullptr) {
      XWindowAttributes attributes;
      // Viewable means that the window and its ancestors are mapped, so a window created but not
      // yet shown is passed over and the caller tries again.
      if (caption == name && XGetWindowAttributes(display, children[i], &attributes) &&
          attributes.map_state == IsViewable)
        found = children[i];
      XFree(name);
    }
    if (found == 0) found = FindNamed(display, children[i], caption);
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Xlib's default handler ends the process on a protocol error. With this one a request about a
// vanished window just fails, and the caller sees it in the return value.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool XClient::WaitForWindow(const std::string& caption, std::chrono::milliseconds timeout) {
  if (display_ == nullptr) return false;
  // The handler is process-wide and stays in place afterwards; WindowExists relies on it when the
  // window is gone.
  XSetErrorHandler(IgnoreErrors);  // the window may vanish while we look at it
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    // Overwritten on every round, so after a timeout `window_` is 0.
    window_ = FindNamed(AsDisplay(display_), DefaultRootWindow(AsDisplay(display_)), caption);
    if (window_ != 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

bool XClient::WindowExists() {
  XWindowAttributes attributes;
  return window_ != 0 && XGetWindowAttributes(AsDisplay(display_), window_, &attributes) != 0;
}

int XClient::ClientWidth() {
  // Zeroed so that a failed query gives a width of 0.
  XWindowAttributes attributes{};
  XGetWindowAttributes(AsDisplay(display_), window_, &attributes);
  return attributes.width;
}

int XClient::ClientHeight() {
  XWindowAttributes attributes{};
  XGetWindowAttributes(AsDisplay(display_), window_, &attributes);
  return attributes.height;
}

std::string XClient::Caption() {
  Display* display = AsDisplay(display_);
  // The UTF-8 name that desktops show, beside the classic one.
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string caption;
  if (XGetWindowProperty(display, window_, XInternAtom(display, "_NET_WM_NAME", False), 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    caption.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return caption;
}

WindowHints XClient::Hints() {
  Display* display = AsDisplay(display_);
  WindowHints hints;
  XSizeHints size{};
  long supplied = 0;
  if (XGetWMNormalHints(display, window_, &size, &supplied)) {
    if (size.flags & PMinSize) hints.min_width = size.min_width, hints.min_height = size.min_height;
    if (size.flags & PMaxSize) hints.max_width = size.max_width, hints.max_height = size.max_height;
  }
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  const Atom motif = XInternAtom(display, "_MOTIF_WM_HINTS", False);
  if (XGetWindowProperty(display, window_, motif, 0, 5, False, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    const long* values = reinterpret_cast<const long*>(data);
    hints.motif.assign(values, values + count);
    XFree(data);
  }
  XClassHint class_hint{};
  if (XGetClassHint(display, window_, &class_hint)) {
    hints.instance_name = class_hint.res_name;
    hints.class_name = class_hint.res_class;
    XFree(class_hint.res_name);
    XFree(class_hint.res_class);
  }
  return hints;
}

long XClient::IconSize() {
  Display* display = AsDisplay(display_);
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window_, XInternAtom(display, "_NET_WM_ICON", False), 0, 1 << 20, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) != Success)
    return 0;
  if (data != nullptr) XFree(data);
  return static_cast<long>(count);
}

bool XClient::HasFocus() {
  Window focus;
  int revert;
  XGetInputFocus(AsDisplay(display_), &focus, &revert);
  return focus == window_;
}

// Gives the client area row by row from the top, one 0xRRGGBB value a pixel, or nothing if the
// image cannot be had.
std::vector<std::uint32_t> XClient::ClientPixels() {
  Display* display = AsDisplay(display_);
  const int width = ClientWidth(), height = ClientHeight();
  std::vector<std::uint32_t> pixels;
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window_, &attributes);
  // The server refuses this for a window that is unmapped or partly off the screen; the result is
  // then null.
  XImage* image = XGetImage(display, window_, 0, 0, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  // Each distinct pixel value once through the colour map: exact on every visual.
  std::map<unsigned long, std::uint32_t> colours;
  pixels.reserve(static_cast<std::size_t>(width) * height);
  std::vector<unsigned long> values;
  values.reserve(pixels.capacity());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) values.push_back(XGetPixel(image, x, y));
  XDestroyImage(image);
  // The map drops repeats, so one request with a few colours replaces a lookup for every pixel.
  for (unsigned long value : values) colours.emplace(value, 0);
  std::vector<XColor> queries;
  for (const auto& [value, rgb] : colours) queries.push_back(XColor{value, 0, 0, 0, 0, 0});
  XQueryColors(display, attributes.colormap, queries.data(), static_cast<int>(queries.size()));
  // Colour channels are 16 bits wide and the upper eight are kept: 0xFFFF becomes 0xFF, so white
  // comes out as 0xFFFFFF, the value CompareFrame expects.
  for (const XColor& colour : queries)
    colours[colour.pixel] = (static_cast<std::uint32_t>(colour.red >> 8) << 16) |
                            (static_cast<std::uint32_t>(colour.green >> 8) << 8) | (colour.blue >> 8);
  for (unsigned long value : values) pixels.push_back(colours[value]);
  return pixels;
}

std::vector<std::uint32_t> XClient::ScreenPixels(int x, int y, int width, int height) {
  Display* display = AsDisplay(display_);
  std::vector<std::uint32_t> pixels;
  XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  pixels.reserve(static_cast<std::size_t>(width) * height);
  for (int row = 0; row < height; ++row)
    for (int column = 0; column < width; ++column)
      pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF);
  XDestroyImage(image);
  return pixels;
}

void XClient::ClientToScreen(int x, int y, int* screen_x, int* screen_y) {
  Window child;
  XTranslateCoordinates(AsDisplay(display_), window_, DefaultRootWindow(AsDisplay(display_)), x, y, screen_x, screen_y,
                        &child);
}

// Moves the bare key and adds no Shift, unlike TypeKeysym. A key pressed here stays down until a
// call with `down` false.
void XClient::KeyDown(unsigned long keysym, bool down) {
  Display* display = AsDisplay(display_);
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down ? True : False, CurrentTime);
  XFlush(display);
}

void XClient::TypeKeysym(unsigned long keysym) {
  Display* display = AsDisplay(display_);
  const KeyCode code = XKeysymToKeycode(display, keysym);
  // The key types this keysym only with Shift if its unshifted symbol is another one.
  const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != keysym;
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  // Shift has to go down before the key and up after it. For XK_A the key's unshifted symbol is
  // XK_a, which differs, so Shift is held; for XK_a it is not.
  if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
  XFlush(display);
}

void XClient::MovePointerTo(int screen_x, int screen_y) {
  Display* display = AsDisplay(display_);
  // XTest moves the pointer within the screen it is on; onto another screen of the display
  // (where a user takes it across the edge) only a warp takes it.
  ::Window root, child;
  int root_x, root_y, x, y;
  unsigned int mask;
  const ::Window own_root = DefaultRootWindow(display);
  // XQueryPointer returns false when the pointer is on another screen than the given window.
  if (!XQueryPointer(display, own_root, &root, &child, &root_x, &root_y, &x, &y, &mask))
    XWarpPointer(display, None, own_root, 0, 0, 0, 0, screen_x, screen_y);
  XTestFakeMotionEvent(display, DefaultScreen(display), screen_x, screen_y, CurrentTime);
  XFlush(display);
}

// Points outside the window are allowed: x = -50 lands 50 pixels left of the client area, as a
// drag needs.
void XClient::MovePointerToClient(int x, int y) {
  int screen_x, screen_y;
  ClientToScreen(x, y, &screen_x, &screen_y);
  MovePointerTo(screen_x, screen_y);
}

void XClient::Button(int button, bool down) {
  XTestFakeButtonEvent(AsDisplay(display_), static_cast<unsigned>(button), down ? True : False, CurrentTime);
  XFlush(AsDisplay(display_));
}

// Returns when the server has processed the requests sent so far, where a flush merely sends them.
// It does not wait for the program to react.
void XClient::Sync() { XSync(AsDisplay(display_), False); }

FrameDifference CompareFrame(const std::vector<std::uint32_t>& pixels, int holder) {
  return CompareFrame(pixels, Bitmaps().at(holder - 1));
}

FrameDifference CompareFrame(const std::vector<std::uint32_t>& pixels, const frames::BmpFile& bmp) {
  FrameDifference difference;
  for (int y = 0; y < frames::kFrameHeight; ++y) {
    for (int x = 0; x < kVisibleColumns; ++x) {
      const std::size_t at = static_cast<std::size_t>(y + kFrameTop) * kClientWidth + x + kFrameLeft;
      const std::uint32_t expected = frames::IsWhite(bmp, x, y) ? 0xFFFFFF : 0x000000;
      if (at >= pixels.size() || pixels[at] != expected) {
        if (difference.count++ == 0) difference.first_x = x, difference.first_y = y;
      }
    }
  }
  return difference;
}

int SettledHolder(const std::function<int()>& holder_on_show, std::chrono::milliseconds quiet,
                  std::chrono::milliseconds timeout, std::chrono::milliseconds every) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int holder = holder_on_show();
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(every);
    const int now = holder_on_show();
    if (now != holder) {
      holder = now;
      since = std::chrono::steady_clock::now();
    } else if (holder != 0 && std::chrono::steady_clock::now() - since >= quiet) {
      return holder;
    }
  }
  return 0;
}

// Accepts exact matches only; 0 means that no frame fits, for example when the picture is half
// drawn.
int HolderOnShow(const std::vector<std::uint32_t>& pixels) {
  for (int holder = 1; holder <= frames::kFrameCount; ++holder)
    if (CompareFrame(pixels, holder).count == 0) return holder;
  return 0;
}

// ---- Faults, window managers, soak ----

namespace {

// The first 32-bit item of a window's property, if it has one of `type`.
std::optional<unsigned long> PropertyItem(Display* display, Window window, const char* name, Atom type) {
  Atom actual;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::optional<unsigned long> item;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1, False, type, &actual, &format,
                         &count, &after, &data) == Success &&
      data != nullptr) {
    if (actual == type && format == 32 && count == 1) item = reinterpret_cast<unsigned long*>(data)[0];
    XFree(data);
  }
  return item;
}

std::string Utf8Property(Display* display, Window window, const char* name) {
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string text;
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False,
                         XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    text.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return text;
}

void SendToRoot(Display* display, Window window, const char* message, long l0, long l1) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, message, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = l0;
  event.xclient.data.l[1] = l1;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

}  // namespace

// Flushes once at the end so that the keys arrive as a burst; calling TypeKeysym in a loop would
// send them one by one. 5,000 keysyms without Shift make 10,000 events.
void XClient::TypeKeysyms(const std::vector<unsigned long>& keysyms) {
  Display* display = AsDisplay(display_);
  const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
  for (const unsigned long keysym : keysyms) {
    const KeyCode code = XKeysymToKeycode(display, keysym);
    const bool shifted = XkbKeycodeToKeysym(display, code, 0, 0) != keysym;
    if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
  }
  XFlush(display);
}

void XClient::SendCloseRequest() {
  Display* display = AsDisplay(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // An empty mask delivers the event to the client that created the window, so this works with no
  // window manager running.
  XSendEvent(display, window_, False, NoEventMask, &event);
  XFlush(display);
}

// `window_` keeps the number, so WindowExists can be asked afterwards.
void XClient::DestroyWindow() {
  XDestroyWindow(AsDisplay(display_), window_);
  XFlush(AsDisplay(display_));
}

void XClient::UnmapWindow() {
  XUnmapWindow(AsDisplay(display_), window_);
  XSync(AsDisplay(display_), False);
}

void XClient::MapWindow() {
  XMapWindow(AsDisplay(display_), window_);
  XSync(AsDisplay(display_), False);
}

bool XClient::WindowIsViewable() {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(AsDisplay(display_), window_, &attributes) && attributes.map_state == IsViewable;
}

bool XClient::SelectionOwned(const std::string& name) {
  const Atom selection = XInternAtom(AsDisplay(display_), name.c_str(), False);
  return XGetSelectionOwner(AsDisplay(display_), selection) != None;
}

// Xlib reads this property when a program opens the display, so publish before starting the
// program. Earlier resources are replaced, and the sync ensures the new ones are in place on
// return.
void XClient::PublishResources(const std::string& resources) {
  Display* display = AsDisplay(display_);
  XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(display, False);
}

bool XClient::WaitForWindowManager(std::chrono::milliseconds timeout) {
  if (display_ == nullptr) return false;
  Display* display = AsDisplay(display_);
  XSetErrorHandler(IgnoreErrors);
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    const auto check = PropertyItem(display, DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    // The window named on the root must name itself too. A property left by a window manager that
    // has died points to a window that is gone and fails this test.
    if (check && PropertyItem(display, *check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW) == check) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

bool XClient::IsActiveWindow() {
  Display* display = AsDisplay(display_);
  return PropertyItem(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW) ==
         std::optional<unsigned long>(window_);
}

std::string XClient::VisibleCaption() { return Utf8Property(AsDisplay(display_), window_, "_NET_WM_VISIBLE_NAME"); }

std::string XClient::ClassicCaption() {
  char* name = nullptr;
  std::string caption;
  if (XFetchName(AsDisplay(display_), window_, &name) && name != nullptr) {
    caption = name;
    XFree(name);
  }
  return caption;
}

void XClient::Iconify() {
  Display* display = AsDisplay(display_);
  // This only asks; a window manager has to carry it out, so poll IsIconic for the result.
  XIconifyWindow(display, window_, DefaultScreen(display));
  XFlush(display);
}

void XClient::AskToActivate() {
  SendToRoot(AsDisplay(display_), window_, "_NET_ACTIVE_WINDOW", 2 /* from a pager */, CurrentTime);
}

bool XClient::IsIconic() {
  Display* display = AsDisplay(display_);
  const Atom wm_state = XInternAtom(display, "WM_STATE", False);
  // The property's type is the atom WM_STATE as well, and its first item is the state.
  return PropertyItem(display, window_, "WM_STATE", wm_state) == std::optional<unsigned long>(IconicState);
}

void XClient::AskWindowManagerToClose() {
  // Here the time comes first and the source second, the reverse of the activation message above.
  SendToRoot(AsDisplay(display_), window_, "_NET_CLOSE_WINDOW", CurrentTime, 2 /* from a pager */);
}

// Takes the active state away from the program's window. It succeeds once the window manager
// reports the new window as active, so without one it times out. The new window lasts until this
// connection closes.
bool XClient::OpenOtherWindow(std::chrono::milliseconds timeout) {
  Display* display = AsDisplay(display_);
  other_window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 600, 400, 200, 150, 0, 0,
                                      WhitePixel(display, DefaultScreen(display)));
  XStoreName(display, other_window_, "another window");
  XMapWindow(display, other_window_);
  XFlush(display);
  const auto deadline = Clock::now() + timeout;
  while (Clock::now() < deadline) {
    const auto active = PropertyItem(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active == std::optional<unsigned long>(other_window_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

namespace {

// The number after `field` in the /proc file `name` of `pid`, or -1.
long long ProcField(pid_t pid, const char* name, const char* field) {
  const std::string path = "/proc/" + std::to_string(pid) + "/" + name;
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  std::string text;
  char buffer[4096];
  for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  close(fd);
  const std::size_t at = text.find(field);
  return at == std::string::npos ? -1 : std::strtoll(text.c_str() + at + std::strlen(field), nullptr, 10);
}

}  // namespace

long ResidentKilobytes(pid_t pid) { return static_cast<long>(ProcField(pid, "status", "VmRSS:")); }

long long WrittenBytes(pid_t pid) { return ProcField(pid, "io", "wchar:"); }

}  // namespace osmindel::window_testing
