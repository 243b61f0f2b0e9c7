// A headless sway of the caller's own (private runtime folder, no input devices, no
// XWayland), the program and the helpers run in it as an unprivileged user (sway refuses
// root), the tree and the pixels read through swaymsg and grim, and real input through
// one virtual keyboard and pointer that the input driver keeps. The Wayland window tests
// and the benchmark's Wayland figures use it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace osmindel::wayland_testing {

// The program's window as sway's tree has it.
struct SwayWindow {
  std::string name, app_id, type;  // type: "floating_con" for a floating window
  int pid = 0;
  int x = 0, y = 0, width = 0, height = 0;  // the window's own pixels, in layout coordinates
  bool focused = false;
};

class SwayServer {
 public:
  // Starts sway with `config` lines after the test's own (xwayland off, cursor hidden).
  // `protocol_log`: a file that gets every request and event sway handles, timed
  // (WAYLAND_DEBUG=server); "" for none.
  explicit SwayServer(const std::vector<std::string>& config = {}, const std::string& protocol_log = "");
  ~SwayServer();
  SwayServer(const SwayServer&) = delete;
  SwayServer& operator=(const SwayServer&) = delete;

  bool ok() const { return !socket_.empty(); }
  const std::string& socket() const { return socket_; }  // WAYLAND_DISPLAY
  void Kill();                                           // SIGKILL, as a crash of the compositor would

  // What a client of this compositor needs in its environment ("NAME=value" each).
  std::vector<std::string> Environment() const;
  // `argv` run as the test user (unprivileged when the test runs as root).
  static std::vector<std::string> AsTestUser(std::vector<std::string> argv);
  // Makes the calling process the test user (when it runs as root), so that what it
  // executes next starts without setpriv's exec in front; false when it cannot.
  static bool BecomeTestUser();

  // swaymsg's output for `arguments`.
  std::string Message(const std::vector<std::string>& arguments);
  // The window of process `pid`, once it is mapped and placed, within `timeout`.
  std::optional<SwayWindow> WaitForWindow(pid_t pid, std::chrono::milliseconds timeout);
  std::optional<SwayWindow> FindWindow(pid_t pid);
  // The pixels of a rectangle in layout coordinates as 0xRRGGBB, at the output's scale
  // (`*width` × `*height` of them).
  std::vector<std::uint32_t> Grab(int x, int y, int width, int height, int* pixel_width, int* pixel_height);
  // The window's own pixels at the output's scale 1: 253 × 282 of them.
  std::vector<std::uint32_t> GrabWindow(const SwayWindow& window);

 private:
  std::string Capture(const std::vector<std::string>& argv);

  pid_t pid_ = -1;
  std::string dir_, runtime_dir_, socket_, ipc_socket_;
};

// The standard output of `argv` run as the test user with `environment` ("NAME=value"
// each) added to the inherited one; its stderr goes nowhere.
std::string CaptureStdout(std::vector<std::string> argv, const std::vector<std::string>& environment);
// The pixels of a binary PPM (grim's) as 0xRRGGBB, `*width` × `*height` of them; empty
// when it is not one or is cut short.
std::vector<std::uint32_t> PixelsOfPpm(const std::string& ppm, int* width, int* height);

// The input driver: one virtual keyboard (with the XKB layout `layout`) and one virtual
// pointer for the whole test, fed commands on its standard input.
class InputDriver {
 public:
  explicit InputDriver(SwayServer& sway, const std::string& layout = "us");
  ~InputDriver();
  InputDriver(const InputDriver&) = delete;
  InputDriver& operator=(const InputDriver&) = delete;

  bool ok() const { return pid_ > 0; }
  // Keys by their evdev code (linux/input-event-codes.h).
  void Key(int code, bool down);
  void Tap(int code);                                             // down and up
  void Modifiers(std::uint32_t depressed, std::uint32_t locked);  // xkb masks: Shift 1, Ctrl 4, Num Lock 16
  // The pointer to layout position (x, y) of the output's `extent_width` × `extent_height`.
  void MoveTo(int x, int y, int extent_width = 1280, int extent_height = 720);
  void Button(int code, bool down);  // BTN_LEFT ...
  // Waits until the driver has sent everything so far and the compositor answered.
  void Sync();

 private:
  void Send(const std::string& line);

  pid_t pid_ = -1;
  int to_driver_ = -1, from_driver_ = -1;
};

}  // namespace osmindel::wayland_testing
