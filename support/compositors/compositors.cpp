#include "support/compositors/compositors.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wayland-client.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/window_rules.h"
#include "support/process/process.h"
#include "support/sway/sway_harness.h"

namespace osmindel::wayland_testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uid_t kTestUser = 65534;  // nobody, as sway's tests run

// Whether the compositor at `path` answers a round trip within `timeout`.
bool Answers(const std::string& path, std::chrono::milliseconds timeout) {
  wl_display* display = wl_display_connect(path.c_str());
  if (display == nullptr) return false;
  wl_callback* callback = wl_display_sync(display);
  bool done = false;
  static const wl_callback_listener kDone = {
      [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(callback, &kDone, &done);
  const auto deadline = Clock::now() + timeout;
  while (!done && Clock::now() < deadline) {
    if (wl_display_flush(display) < 0) break;
    pollfd readable{wl_display_get_fd(display), POLLIN, 0};
    if (poll(&readable, 1, 50) > 0 && wl_display_dispatch(display) < 0) break;
  }
  wl_callback_destroy(callback);
  wl_display_disconnect(display);
  return done;
}

}  // namespace

Compositor::Options Compositor::Mutter(const std::string& x_display) {
  return {{"mutter", "--nested", "--wayland", "--no-x11", "--wayland-display", "{socket}"}, {}, x_display, true};
}

Compositor::Options Compositor::KWin(const std::string& x_display, double scale, int width, int height) {
  // The installed binary carries a file capability, which a process of root's may not be
  // given here: a plain copy (made by the constructor, named as KWin wants to be) runs
  // instead.
  return {
      {"{kwin}", "--x11-display", x_display, "--socket", "{socket}", "--scale", std::to_string(scale), "--width",
       std::to_string(static_cast<int>(width / scale)), "--height", std::to_string(static_cast<int>(height / scale))},
      {"KWIN_COMPOSE=Q"},
      x_display,
      true};
}

Compositor::Options Compositor::Weston(const std::string& shell) {
  Options options;
  options.argv = {"weston", "--backend=headless-backend.so", "--use-pixman", "--socket={socket}", "--idle-time=0"};
  if (!shell.empty()) options.argv.push_back("--shell=" + shell);
  return options;
}

Compositor::Options Compositor::Cage() {
  // cage runs one application and ends with it: one that waits, beside which the program
  // is the window on show. It names its socket itself. Two outputs side by side, which the
  // window spans: a buffer exactly one output's size would go to that output as it is,
  // where grim's copy of the headless output no longer sees it.
  Options options;
  options.argv = {"cage", "--", "sleep", "1000"};
  options.environment = {"WLR_BACKENDS=headless", "WLR_HEADLESS_OUTPUTS=2", "WLR_LIBINPUT_NO_DEVICES=1",
                         "WLR_RENDERER=pixman"};
  return options;
}

Compositor::Compositor(Options options) {
  char pattern[] = "/tmp/osmindel-compositor-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  dir_ = pattern;
  chmod(dir_.c_str(), 0755);
  runtime_dir_ = dir_ + "/runtime";
  const std::string home = dir_ + "/home";
  mkdir(runtime_dir_.c_str(), 0700);
  mkdir(home.c_str(), 0700);
  if (geteuid() == 0 &&
      (chown(runtime_dir_.c_str(), kTestUser, kTestUser) != 0 || chown(home.c_str(), kTestUser, kTestUser) != 0))
    return;
  const bool names_socket = options.argv[0] != "cage";
  const std::string socket = "wayland-test";
  for (std::string& arg : options.argv) {
    if (const std::size_t at = arg.find("{socket}"); at != std::string::npos) arg.replace(at, 8, socket);
    if (arg == "{kwin}") {
      arg = dir_ + "/kwin_wayland";
      std::error_code error;
      std::filesystem::copy_file("/usr/bin/kwin_wayland", arg, error);
      chmod(arg.c_str(), 0755);
    }
  }
  // Everything runs with the runtime folder and home, and the bus, of this compositor.
  environment_ = {"XDG_RUNTIME_DIR=" + runtime_dir_, "HOME=" + home};
  if (!options.x_display.empty()) environment_.push_back("DISPLAY=" + options.x_display);
  environment_.insert(environment_.end(), options.environment.begin(), options.environment.end());
  if (options.session_bus) {
    const std::string bus = runtime_dir_ + "/bus";
    bus_pid_ = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}, -1);
    for (int i = 0; i < 250 && !std::filesystem::exists(bus); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    environment_.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus);
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = Spawn(options.argv, fds[1]);
  log_fd_ = fds[0];
  fcntl(log_fd_, F_SETFL, O_NONBLOCK);
  // Ready once its socket is there and it answers.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    std::string found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(runtime_dir_, error)) {
      const std::string name = entry.path().filename().string();
      if (names_socket ? name == socket : name.starts_with("wayland-") && !name.ends_with(".lock")) found = name;
    }
    if (!found.empty() && Answers(runtime_dir_ + "/" + found, std::chrono::milliseconds(2000))) {
      socket_ = found;
      return;
    }
    if (test_support::EndedWith(pid_)) {
      test_support::EndChild(pid_);
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

Compositor::~Compositor() {
  Kill();
  if (log_fd_ >= 0) close(log_fd_);
  if (!dir_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }
}

void Compositor::Kill() {
  for (pid_t* pid : {&pid_, &bus_pid_}) {
    if (*pid <= 0) continue;
    test_support::EndChild(*pid);  // with whatever it started
    *pid = -1;
  }
}

pid_t Compositor::Spawn(const std::vector<std::string>& argv_in, int stderr_fd) const {
  std::vector<std::string> argv = SwayServer::AsTestUser(argv_in);
  // A session of its own, so that what it starts ends with it, however the test ends.
  const pid_t pid = test_support::StartChild(
      [&] {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(stderr_fd >= 0 ? stderr_fd : null, STDERR_FILENO);
        for (const char* name : {"WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY"}) unsetenv(name);
        for (const std::string& entry : environment_) {
          const std::size_t equals = entry.find('=');
          setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
        }
        std::vector<char*> args = test_support::ArgvOf(argv);
        execvp(args[0], args.data());
      },
      /*own_session=*/true);
  if (stderr_fd >= 0) close(stderr_fd);
  return pid;
}

int Compositor::Run(std::vector<std::string> argv, std::chrono::milliseconds timeout) {
  const std::vector<std::string> saved = environment_;
  environment_.push_back("WAYLAND_DISPLAY=" + socket_);
  const pid_t pid = Spawn(argv, -1);
  environment_ = saved;
  const auto deadline = Clock::now() + timeout;
  std::optional<int> status;
  while (!(status = test_support::EndedWith(pid)) && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  test_support::EndChild(pid);
  return status && *status < 128 ? *status : -1;
}

std::vector<std::string> Compositor::Environment() const {
  std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + runtime_dir_, "WAYLAND_DISPLAY=" + socket_};
  for (const std::string& entry : environment_)
    if (entry.starts_with("DBUS_SESSION_BUS_ADDRESS=")) environment.push_back(entry);
  return environment;
}

std::string Compositor::Log() {
  char buffer[4096];
  for (ssize_t n; log_fd_ >= 0 && (n = read(log_fd_, buffer, sizeof buffer)) > 0;)
    log_.append(buffer, static_cast<std::size_t>(n));
  return log_;
}

std::vector<std::uint32_t> GrabOutput(const Compositor& compositor, int* width, int* height) {
  return PixelsOfPpm(CaptureStdout({"grim", "-t", "ppm", "-"}, compositor.Environment()), width, height);
}

std::optional<PictureOnScreen> FindPicture(const std::vector<std::uint32_t>& screen, int width, int block) {
  // The edge's top-left: the outer dark grey, then the inner dark one a block in, and the
  // inner light one at the right, a client area's width on.
  const int height = width > 0 ? static_cast<int>(screen.size()) / width : 0;
  const auto at = [&](int x, int y) { return screen[static_cast<std::size_t>(y) * width + x]; };
  const int right = (kClientWidth - 2) * block;
  for (int y = 0; y + 2 * block < height; ++y)
    for (int x = 0; x + right < width; ++x)
      if (at(x, y) == 0x808080 && at(x + block, y + block) == 0x404040 && (x == 0 || at(x - 1, y) != 0x808080) &&
          (y == 0 || at(x, y - 1) != 0x808080) && at(x + right, y + block) == 0xC0C0C0 &&
          at(x + right - 1, y + block) == 0x404040)
        return PictureOnScreen{x, y, block};
  return std::nullopt;
}

std::vector<std::uint32_t> ClientAreaAt(const std::vector<std::uint32_t>& screen, int width, const PictureOnScreen& at,
                                        int* blurred) {
  const int height = static_cast<int>(screen.size()) / width, b = at.block;
  std::vector<std::uint32_t> client(static_cast<std::size_t>(kClientWidth) * kClientHeight);
  int differ = 0;
  for (int y = 0; y < kClientHeight; ++y)
    for (int x = 0; x < kClientWidth; ++x) {
      const int sx = at.x + x * b, sy = at.y + y * b;
      if (sx + b > width || sy + b > height) continue;
      const std::uint32_t p = screen[static_cast<std::size_t>(sy) * width + sx];
      for (int k = 0; k < b * b; ++k)
        if (screen[static_cast<std::size_t>(sy + k / b) * width + sx + k % b] != p) ++differ;
      client[static_cast<std::size_t>(y) * kClientWidth + x] = p;
    }
  if (blurred != nullptr) *blurred = differ;
  return client;
}

}  // namespace osmindel::wayland_testing
