// first_picture [--verbose] [--for MS] COMMAND [ARGUMENT...]: runs COMMAND (the program,
// natively or under Wine) on $DISPLAY and reads back the pixels of its window from the
// moment the X server maps it, for the first MS milliseconds (50), as fast as the server
// answers. Prints one line: how many captures, how many all black (--verbose: each
// capture). Status 0 when none but perhaps the very first was all black, 1 otherwise, 2
// when no window came. The first may race the first pixels on a loaded machine: the map
// and the pixels are two requests, and the program may lose the processor in between.
// Run by tests/windows_window_checks.sh.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include "app/window_rules.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

// A window that goes away between an event and a request is no fault of the watcher.
int failed_requests = 0;
int CountError(Display*, XErrorEvent*) {
  ++failed_requests;
  return 0;
}

double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool Named(Display* display, Window window) {
  char* name = nullptr;
  if (!XFetchName(display, window, &name) || name == nullptr) return false;
  const bool same = std::strcmp(name, osmindel::kCaption) == 0;
  XFree(name);
  return same;
}

struct Capture {
  double at_ms;        // after the map was seen
  double black_share;  // of the window's pixels
};

// The window's pixels now, or a share below 0 when it cannot be read (not yet viewable
// behind a window manager's unmapped frame, say).
double BlackShare(Display* display, Window window) {
  XWindowAttributes attributes;
  const int before = failed_requests;
  if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return -1;
  XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  XSync(display, False);
  if (image == nullptr || failed_requests != before) {
    if (image != nullptr) XDestroyImage(image);
    return -1;
  }
  long black = 0;
  for (int y = 0; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) black += XGetPixel(image, x, y) == 0;
  const double share = static_cast<double>(black) / (static_cast<double>(image->width) * image->height);
  XDestroyImage(image);
  return share;
}

pid_t Start(char** argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // the watcher killed: the program goes too
    execvp(argv[0], argv);
    std::fprintf(stderr, "first_picture: cannot run %s: %s\n", argv[0], std::strerror(errno));
    _exit(127);
  }
  return pid;
}

}  // namespace

int main(int argc, char** argv) {
  int arg = 1;
  const bool verbose = arg < argc && std::strcmp(argv[arg], "--verbose") == 0;
  if (verbose) ++arg;
  auto watched = std::chrono::milliseconds(50);
  if (arg + 1 < argc && std::strcmp(argv[arg], "--for") == 0) {
    watched = std::chrono::milliseconds(std::atoi(argv[arg + 1]));
    arg += 2;
  }
  if (arg >= argc) {
    std::fprintf(stderr, "usage: first_picture [--verbose] [--for MS] COMMAND [ARGUMENT...]\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "first_picture: cannot open the display\n");
    return 2;
  }
  XSetErrorHandler(CountError);
  // Every window made from now on is watched for its own map, whoever its parent becomes
  // (a window manager's frame, Wine's virtual desktop); the root's children at once.
  const Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, False);
  const pid_t program = Start(argv + arg);

  Window target = 0;
  std::set<Window> passed;
  const auto give_up = Clock::now() + kPatience;
  while (target == 0 && Clock::now() < give_up) {
    if (XPending(display) == 0) {
      int status;
      if (waitpid(program, &status, WNOHANG) == program) {
        std::fprintf(stderr, "first_picture: the program ended before its window came\n");
        return 2;
      }
      usleep(200);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify) {
      XSelectInput(display, event.xcreatewindow.window, StructureNotifyMask | SubstructureNotifyMask);
    } else if (event.type == MapNotify && !passed.count(event.xmap.window)) {
      if (Named(display, event.xmap.window))
        target = event.xmap.window;
      else
        passed.insert(event.xmap.window);
    }
  }
  int black = 0, black_later = 0;
  std::vector<Capture> captures;
  if (target != 0) {
    // From the first capture the server allows: at once without a window manager.
    const auto mapped = Clock::now();
    auto first = give_up;
    while (Clock::now() < give_up) {
      const double share = BlackShare(display, target);
      const auto now = Clock::now();
      if (share < 0) continue;
      if (captures.empty()) first = now;
      if (now - first > watched) break;
      captures.push_back({Millis(now - mapped), share});
      black += share == 1.0;
      black_later += share == 1.0 && captures.size() > 1;
    }
  }
  kill(program, SIGKILL);
  waitpid(program, nullptr, 0);
  if (target == 0) {
    std::fprintf(stderr, "first_picture: the program's window was not mapped\n");
    return 2;
  }
  if (verbose)
    for (const Capture& c : captures) std::printf("%7.2f ms  %5.1f %% black\n", c.at_ms, 100 * c.black_share);
  std::printf("%zu captures in the first %lld ms after the map (from %.1f ms), %d all black, %d after the first\n",
              captures.size(), static_cast<long long>(watched.count()), captures.empty() ? 0.0 : captures.front().at_ms,
              black, black_later);
  return black_later == 0 && !captures.empty() ? 0 : 1;
}
