// The desktop, kiosk and headless compositors the Wayland window tests run the program
// in besides sway: each of a test's own (private runtime folder and home, a session bus
// where it needs one), run as the unprivileged test user as sway is, nested in a test's
// Xvfb or headless. Where a compositor is nested, the test reads its pixels off the Xvfb
// and sends input through XTest (tests/window/harness.h); this finds the picture there.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace osmindel::wayland_testing {

class Compositor {
 public:
  struct Options {
    std::vector<std::string> argv;         // the compositor and its options; "{socket}" is the socket's name
    std::vector<std::string> environment;  // "NAME=value" each, besides the runtime folder and home
    std::string x_display;                 // the Xvfb it is nested in; "" for none
    bool session_bus = false;              // run inside a session bus of its own
  };
  explicit Compositor(Options options);
  ~Compositor();
  Compositor(const Compositor&) = delete;
  Compositor& operator=(const Compositor&) = delete;

  // mutter nested in `x_display` (no X11 of its own): it offers no xdg-decoration, so the
  // program draws libdecor's title bar.
  static Options Mutter(const std::string& x_display);
  // KWin nested in `x_display` at output scale `scale` (QPainter, so no GPU is needed),
  // which offers fractional scaling: its window `width` × `height` at the Xvfb's top-left.
  static Options KWin(const std::string& x_display, double scale, int width, int height);
  // weston with no output device and no seat: `shell` "" for its desktop shell, or
  // "kiosk-shell.so".
  static Options Weston(const std::string& shell = "");
  // cage, a kiosk, on wlroots' headless backend with two outputs side by side (2560 × 720
  // in all): grim reads them.
  static Options Cage();

  bool ok() const { return !socket_.empty(); }
  const std::string& socket() const { return socket_; }
  const std::string& runtime_dir() const { return runtime_dir_; }
  // What a client needs in its environment ("NAME=value" each).
  std::vector<std::string> Environment() const;
  std::string Log();  // what it has written to stderr so far
  void Kill();
  // Runs a client of its own (kscreen-doctor, say) as the test user, in its environment
  // and bus; its exit status, or -1 when it did not end within `timeout`.
  int Run(std::vector<std::string> argv, std::chrono::milliseconds timeout);

 private:
  // Starts `argv` as the test user in the compositor's environment, its stderr to
  // `stderr_fd` (closed here; -1: none).
  pid_t Spawn(const std::vector<std::string>& argv, int stderr_fd) const;

  std::vector<std::string> environment_;
  pid_t bus_pid_ = -1;
  pid_t pid_ = -1;
  int log_fd_ = -1;
  std::string log_;
  std::string dir_, runtime_dir_, socket_;
};

// The compositor's whole output through grim (wlroots' screen copy: cage), as 0xRRGGBB;
// empty when grim fails.
std::vector<std::uint32_t> GrabOutput(const Compositor& compositor, int* width, int* height);

// The program's window found in a screen's pixels (0xRRGGBB, `width` a row) by Picture1's
// sunken edge at its top-left: the edge's first device pixel and the picture pixels'
// size in device pixels.
struct PictureOnScreen {
  int x = 0, y = 0, block = 1;
};
std::optional<PictureOnScreen> FindPicture(const std::vector<std::uint32_t>& screen, int width, int block);
// The client area's 253 × 282 picture pixels there, one each; `*blurred` (if given) gets
// the number of device pixels that differ from their block's first.
std::vector<std::uint32_t> ClientAreaAt(const std::vector<std::uint32_t>& screen, int width, const PictureOnScreen& at,
                                        int* blurred = nullptr);

}  // namespace osmindel::wayland_testing
