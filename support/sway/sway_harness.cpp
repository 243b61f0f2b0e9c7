#include "support/sway/sway_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <thread>

#include "support/process/process.h"

namespace osmindel::wayland_testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr uid_t kTestUser = 65534;  // nobody

using test_support::ArgvOf;
using test_support::EndChild;
using test_support::StartChild;

// The text of member `key`'s value in the JSON object starting at `begin` (its "{"), at
// that object's own depth.
std::optional<std::string_view> MemberOf(std::string_view json, std::size_t begin, std::string_view key) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = begin; i < json.size(); ++i) {
    const char c = json[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      if (depth == 1 && json.substr(i + 1, key.size()) == key && json.substr(i + 1 + key.size(), 2) == "\":") {
        std::size_t start = i + key.size() + 3;
        while (json[start] == ' ') ++start;
        // The value up to the next member of this object.
        int d = 0;
        bool s = false;
        std::size_t end = start;
        for (; end < json.size(); ++end) {
          const char e = json[end];
          if (s) {
            if (e == '\\')
              ++end;
            else if (e == '"')
              s = false;
            continue;
          }
          if (e == '"')
            s = true;
          else if (e == '{' || e == '[')
            ++d;
          else if (e == '}' || e == ']') {
            if (d == 0) break;
            --d;
          } else if (e == ',' && d == 0)
            break;
        }
        return json.substr(start, end - start);
      }
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth == 0) return std::nullopt;
    }
  }
  return std::nullopt;
}

// Drops the first and last characters, taken to be the quotes, and the backslash of an escape, so
// `"a\"b"` gives a"b. An empty view gives an empty string.
std::string Unquote(std::string_view value) {
  std::string text;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] == '\\' && i + 2 < value.size()) ++i;
    text += value[i];
  }
  return text;
}

int Number(std::optional<std::string_view> value) { return value ? std::atoi(std::string(*value).c_str()) : 0; }

// Leaves the four outputs as they were when the object has no member `key`, so callers set them
// beforehand.
void Rect(std::string_view json, std::size_t object, const char* key, int* x, int* y, int* w, int* h) {
  const auto value = MemberOf(json, object, key);
  if (!value) return;
  const std::string text(*value);
  *x = Number(MemberOf(text, 0, "x"));
  *y = Number(MemberOf(text, 0, "y"));
  *w = Number(MemberOf(text, 0, "width"));
  *h = Number(MemberOf(text, 0, "height"));
}

}  // namespace

std::vector<std::string> SwayServer::AsTestUser(std::vector<std::string> argv) {
  if (geteuid() != 0) return argv;
  const std::string id = std::to_string(kTestUser);
  // The parent-death signal that StartChild sets is kept across the change of user, which
  // would clear it.
  argv.insert(argv.begin(), {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--pdeathsig=keep"});
  return argv;
}

bool SwayServer::BecomeTestUser() {
  if (geteuid() != 0) return true;
  // The user id goes last, because without root's rights the groups could no longer be changed.
  // Setting the real, effective and saved ids together leaves no way back to root.
  return setgroups(0, nullptr) == 0 && setresgid(kTestUser, kTestUser, kTestUser) == 0 &&
         setresuid(kTestUser, kTestUser, kTestUser) == 0;
}

SwayServer::SwayServer(const std::vector<std::string>& config, const std::string& protocol_log) {
  char pattern[] = "/tmp/osmindel-sway-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  dir_ = pattern;
  chmod(dir_.c_str(), 0755);
  runtime_dir_ = dir_ + "/runtime";
  mkdir(runtime_dir_.c_str(), 0700);
  if (geteuid() == 0 && chown(runtime_dir_.c_str(), kTestUser, kTestUser) != 0) return;
  const std::string config_file = dir_ + "/config";
  {
    std::ofstream out(config_file);
    out << "xwayland disable\nseat seat0 hide_cursor 100\n";
    for (const std::string& line : config) out << line << "\n";
  }
  chmod(config_file.c_str(), 0644);
  std::vector<std::string> args = AsTestUser({"sway", "--config", config_file});
  pid_ = StartChild([&] {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    const int log = protocol_log.empty() ? -1 : open(protocol_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(log >= 0 ? log : null, STDERR_FILENO);
    if (log >= 0) setenv("WAYLAND_DEBUG", "server", 1);
    setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
    setenv("WLR_BACKENDS", "headless", 1);
    setenv("WLR_LIBINPUT_NO_DEVICES", "1", 1);
    setenv("WLR_RENDERER", "pixman", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("DISPLAY");
    unsetenv("SWAYSOCK");
    std::vector<char*> argv = ArgvOf(args);
    execvp(argv[0], argv.data());
  });
  // Ready once both its sockets are there and it answers.
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline) {
    std::string wayland, ipc;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(runtime_dir_, error)) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with("wayland-") && !name.ends_with(".lock")) wayland = name;
      if (name.starts_with("sway-ipc.")) ipc = entry.path().string();
    }
    if (!wayland.empty() && !ipc.empty()) {
      ipc_socket_ = ipc;
      if (Message({"-t", "get_version"}).find("1.") != std::string::npos) {
        socket_ = wayland;
        return;
      }
    }
    if (test_support::EndedWith(pid_)) {
      EndChild(pid_);
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

SwayServer::~SwayServer() {
  // The server must be gone before its directory is removed, or it could still be using the files
  // there.
  Kill();
  if (!dir_.empty()) {
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }
}

void SwayServer::Kill() {
  if (pid_ <= 0) return;
  EndChild(pid_);
  pid_ = -1;
}

std::vector<std::string> SwayServer::Environment() const {
  return {"XDG_RUNTIME_DIR=" + runtime_dir_, "WAYLAND_DISPLAY=" + socket_, "SWAYSOCK=" + ipc_socket_};
}

std::string CaptureStdout(std::vector<std::string> argv, const std::vector<std::string>& environment) {
  int fds[2];
  if (pipe(fds) != 0) return "";
  std::vector<std::string> args = SwayServer::AsTestUser(std::move(argv));
  const pid_t child = StartChild([&] {
    close(fds[0]);
    dup2(fds[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> exec_argv = ArgvOf(args);
    execvp(exec_argv[0], exec_argv.data());
  });
  close(fds[1]);
  std::string out;
  char buffer[65536];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  EndChild(child);
  return out;
}

std::vector<std::uint32_t> PixelsOfPpm(const std::string& ppm, int* width, int* height) {
  // P6, width, height, 255, then RGB triples.
  std::vector<std::uint32_t> pixels;
  int fields[3] = {};
  std::size_t at = 2;
  if (ppm.rfind("P6", 0) != 0) return pixels;
  for (int& field : fields) {
    while (at < ppm.size() && std::isspace(static_cast<unsigned char>(ppm[at]))) ++at;
    field = std::atoi(ppm.c_str() + at);
    while (at < ppm.size() && std::isdigit(static_cast<unsigned char>(ppm[at]))) ++at;
  }
  ++at;
  *width = fields[0];
  *height = fields[1];
  const std::size_t count = static_cast<std::size_t>(fields[0]) * fields[1];
  if (ppm.size() < at + count * 3) return {};
  pixels.resize(count);
  const auto* rgb = reinterpret_cast<const unsigned char*>(ppm.data() + at);
  for (std::size_t i = 0; i < count; ++i) pixels[i] = rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2];
  return pixels;
}

std::string SwayServer::Capture(const std::vector<std::string>& argv) { return CaptureStdout(argv, Environment()); }

std::string SwayServer::Message(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"swaymsg", "--socket", ipc_socket_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return Capture(argv);
}

std::optional<SwayWindow> SwayServer::FindWindow(pid_t pid) {
  const std::string tree = Message({"-t", "get_tree"});
  // The comma after the number keeps process 123 from matching 1234.
  const std::string needle = "\"pid\": " + std::to_string(pid) + ",";
  const std::size_t at = tree.find(needle);
  if (at == std::string::npos) return std::nullopt;
  // The object that holds it: back to the "{" one level up.
  int depth = 0;
  // Going backwards, a closing bracket opens a nested value to be skipped, and its opening bracket
  // ends it; the first opening bracket met at depth 0 encloses the pid.
  std::size_t object = at;
  for (; object > 0; --object) {
    const char c = tree[object];
    if (c == '}' || c == ']') ++depth;
    if (c == '{' || c == '[') {
      if (depth == 0) break;
      --depth;
    }
  }
  SwayWindow window;
  window.pid = pid;
  window.name = Unquote(MemberOf(tree, object, "name").value_or("\"\""));
  window.app_id = Unquote(MemberOf(tree, object, "app_id").value_or("\"\""));
  window.type = Unquote(MemberOf(tree, object, "type").value_or("\"\""));
  window.focused = MemberOf(tree, object, "focused").value_or("") == "true";
  int rx = 0, ry = 0, rw = 0, rh = 0, wx = 0, wy = 0;
  Rect(tree, object, "rect", &rx, &ry, &rw, &rh);
  Rect(tree, object, "window_rect", &wx, &wy, &window.width, &window.height);
  // window_rect is relative to rect, so the contents' place on screen is the sum: rect x 100 and
  // window_rect x 2 give 102.
  window.x = rx + wx;
  window.y = ry + wy;
  if (window.width == 0) return std::nullopt;  // not mapped yet
  return window;
}

// Reads at least once, even with a zero timeout. When time runs out it returns the last read,
// which may be empty or a position not yet settled.
std::optional<SwayWindow> SwayServer::WaitForWindow(pid_t pid, std::chrono::milliseconds timeout) {
  // Once it is there, until two reads 50 ms apart agree: sway may still be placing it.
  const auto deadline = Clock::now() + timeout;
  std::optional<SwayWindow> last;
  do {
    std::optional<SwayWindow> window = FindWindow(pid);
    if (window && last && window->x == last->x && window->y == last->y && window->width == last->width &&
        window->height == last->height)
      return window;
    last = window;
    std::this_thread::sleep_for(std::chrono::milliseconds(last ? 50 : 20));
  } while (Clock::now() < deadline);
  return last;
}

std::vector<std::uint32_t> SwayServer::Grab(int x, int y, int width, int height, int* pixel_width, int* pixel_height) {
  const std::string geometry =
      std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" + std::to_string(height);
  return PixelsOfPpm(Capture({"grim", "-t", "ppm", "-g", geometry, "-"}), pixel_width, pixel_height);
}

std::vector<std::uint32_t> SwayServer::GrabWindow(const SwayWindow& window) {
  int w = 0, h = 0;
  return Grab(window.x, window.y, window.width, window.height, &w, &h);
}

// ---- The input driver ----

InputDriver::InputDriver(SwayServer& sway, const std::string& layout) {
  int to[2], from[2];
  if (pipe(to) != 0 || pipe(from) != 0) return;
  std::vector<std::string> args = SwayServer::AsTestUser({OSMINDEL_INPUT_DRIVER});
  std::vector<std::string> environment = sway.Environment();
  environment.push_back("OSMINDEL_DRIVER_LAYOUT=" + layout);
  pid_ = StartChild([&] {
    dup2(to[0], STDIN_FILENO);
    dup2(from[1], STDOUT_FILENO);
    close(to[1]);
    close(from[0]);
    for (const std::string& entry : environment) putenv(const_cast<char*>(entry.c_str()));
    std::vector<char*> argv = ArgvOf(args);
    execvp(argv[0], argv.data());
  });
  close(to[0]);
  close(from[1]);
  to_driver_ = to[1];
  from_driver_ = from[0];
  Sync();
}

InputDriver::~InputDriver() {
  if (to_driver_ >= 0) close(to_driver_);  // the driver ends at the end of its input
  if (pid_ > 0) {
    for (int i = 0; i < 100 && !test_support::EndedWith(pid_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EndChild(pid_);
  }
  if (from_driver_ >= 0) close(from_driver_);
}

// The driver reads by lines, so the newline completes the command. Nothing here waits for its
// effect; that is what Sync is for.
void InputDriver::Send(const std::string& line) {
  const std::string text = line + "\n";
  (void)!write(to_driver_, text.data(), text.size());
}

// Besides the key, the driver sends the modifiers that follow from it, so holding Shift down this
// way affects later keys.
void InputDriver::Key(int code, bool down) { Send("key " + std::to_string(code) + (down ? " 1" : " 0")); }
void InputDriver::Tap(int code) {
  Key(code, true);
  Key(code, false);
}
// Sets the masks directly, without a key event, and replaces the modifier state the driver keeps.
void InputDriver::Modifiers(std::uint32_t depressed, std::uint32_t locked) {
  Send("modifiers " + std::to_string(depressed) + " " + std::to_string(locked));
}
// The extents set the scale of the position: x = 320 with an extent of 1280 is a quarter of the
// way across.
void InputDriver::MoveTo(int x, int y, int extent_width, int extent_height) {
  Send("motion " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(extent_width) + " " +
       std::to_string(extent_height));
}
void InputDriver::Button(int code, bool down) { Send("button " + std::to_string(code) + (down ? " 1" : " 0")); }

void InputDriver::Sync() {
  Send("sync");
  // The driver answers one line once the compositor has seen everything before it.
  pollfd readable{from_driver_, POLLIN, 0};
  // Gives up quietly after 5 seconds. An answer covers the compositor only; the window under test
  // may still have events to handle.
  if (poll(&readable, 1, 5000) > 0) {
    char buffer[64];
    (void)!read(from_driver_, buffer, sizeof buffer);
  }
}

}  // namespace osmindel::wayland_testing
