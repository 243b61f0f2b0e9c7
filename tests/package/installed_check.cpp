// installed_check ROOT FRAMES: the program as a package installed it into the Debian root
// ROOT, run there with chroot, once on an Xvfb and once in a headless sway of its own,
// whose socket folders are bind-mounted into the root (run it in a mount namespace of its
// own: unshare --mount). Each time the window must show frames that the installed export
// tool wrote into FRAMES (ROOT's /tmp/frames, seen from outside), and Escape must end the
// program with status 0. Prints one line per display system; status 0 when both pass.
// Run by tests/package_test.sh.
#include <linux/input-event-codes.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/window_rules.h"
#include "frames/frames.h"
#include "support/sway/sway_harness.h"
#include "tests/window/harness.h"

#include <X11/keysym.h>

namespace {

using namespace std::chrono_literals;
using osmindel::frames::BmpFile;
using osmindel::window_testing::Process;
using Clock = std::chrono::steady_clock;

std::string g_root;
std::vector<BmpFile> g_exported;

bool ReadExported(const std::string& dir) {
  for (int holder = 1; holder <= osmindel::frames::kFrameCount; ++holder) {
    std::ifstream in(dir + "/Image" + std::to_string(holder) + ".bmp", std::ios::binary);
    BmpFile bmp{};
    if (!in.read(reinterpret_cast<char*>(bmp.data()), bmp.size())) return false;
    g_exported.push_back(bmp);
  }
  return true;
}

// The exported frame (1..36) that the window's pixels (0xRRGGBB, 253 a row) show, or 0.
int ExportedOnShow(const std::vector<std::uint32_t>& pixels) {
  for (std::size_t i = 0; i < g_exported.size(); ++i)
    if (osmindel::window_testing::CompareFrame(pixels, g_exported[i]).count == 0) return static_cast<int>(i) + 1;
  return 0;
}

// Watches `pixels()` for up to 5 s: whether it showed at least 3 exported frames.
template <typename Pixels>
bool ShowsExportedFrames(Pixels pixels, std::set<int>* seen) {
  const auto deadline = Clock::now() + 5s;
  while (Clock::now() < deadline && seen->size() < 3) {
    if (const int frame = ExportedOnShow(pixels()); frame != 0) seen->insert(frame);
    std::this_thread::sleep_for(5ms);
  }
  return seen->size() >= 3;
}

// `folder` of the outside seen at the same path inside the root.
bool MountIntoRoot(const std::string& folder) {
  const std::string inside = g_root + folder;
  std::error_code error;
  std::filesystem::create_directories(inside, error);
  if (mount(folder.c_str(), inside.c_str(), nullptr, MS_BIND, nullptr) == 0) return true;
  std::perror(("installed_check: mount " + inside).c_str());
  return false;
}

// What the program wrote to stderr, on the line of the message.
std::string Said(Process& program) {
  std::string text = program.Stderr();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.empty() ? "(nothing on stderr)" : text;
}

std::string Describe(const std::set<int>& seen) {
  std::string text;
  for (const int frame : seen) text.append(" ").append(std::to_string(frame));
  return text.empty() ? " none" : text;
}

// What both display systems must show, with `system` at the head of the line printed: a
// window (`came`), exported frames in `pixels()`, and an end with status 0 on `escape()`.
template <typename Pixels, typename Escape>
bool ShowsFramesAndEndsOnEscape(const char* system, Process& program, bool came, Pixels pixels, Escape escape) {
  if (!came) {
    program.Wait(1s);
    return std::printf("%s: no window came: %s\n", system, Said(program).c_str()), false;
  }
  std::set<int> seen;
  if (!ShowsExportedFrames(pixels, &seen))
    return std::printf("%s: the window showed the exported frames%s only\n", system, Describe(seen).c_str()), false;
  escape();
  const std::optional<int> status = program.Wait(5s);
  if (status != 0)
    return std::printf("%s: Escape ended it with %s: %s\n", system,
                       status ? std::to_string(*status).c_str() : "nothing", Said(program).c_str()),
           false;
  std::printf("%s: shows the exported frames%s; Escape ends it with status 0\n", system, Describe(seen).c_str());
  return true;
}

bool CheckX11() {
  osmindel::test_support::XvfbServer server;
  if (!server.ok()) return std::puts("X11: Xvfb did not start"), false;
  if (!MountIntoRoot("/tmp/.X11-unix")) return false;
  Process program({"chroot", g_root, "/usr/bin/osmindel"}, server.display(), {"LC_ALL=C.UTF-8"});
  osmindel::window_testing::XClient client(server.display());
  const bool came = client.WaitForWindow(osmindel::kCaption, 10s);
  return ShowsFramesAndEndsOnEscape(
      "X11", program, came, [&] { return client.ClientPixels(); }, [&] { client.TypeKeysym(XK_Escape); });
}

bool CheckWayland() {
  osmindel::wayland_testing::SwayServer sway;
  if (!sway.ok()) return std::puts("Wayland: sway did not start"), false;
  osmindel::wayland_testing::InputDriver driver(sway);
  // The compositor's socket folder: XDG_RUNTIME_DIR, as the environment names it.
  std::string runtime;
  for (const std::string& entry : sway.Environment())
    if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) runtime = entry.substr(16);
  if (!driver.ok() || runtime.empty() || !MountIntoRoot(runtime)) return false;
  std::vector<std::string> environment = sway.Environment();
  environment.push_back("LC_ALL=C.UTF-8");
  // As the compositor's own user, as a desktop runs it.
  Process program({"chroot", "--userspec=65534:65534", g_root, "/usr/bin/osmindel"}, std::nullopt, environment);
  const auto window = sway.WaitForWindow(program.pid(), 10s);
  return ShowsFramesAndEndsOnEscape(
      "Wayland", program, window.has_value(), [&] { return sway.GrabWindow(*window); },
      [&] {
        driver.Tap(KEY_ESC);
        driver.Sync();
      });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: installed_check ROOT FRAMES\n", stderr);
    return 2;
  }
  g_root = argv[1];
  if (!ReadExported(argv[2])) {
    std::printf("installed_check: cannot read the 36 exported frames in %s\n", argv[2]);
    return 1;
  }
  const bool x11 = CheckX11();
  const bool wayland = CheckWayland();
  return x11 && wayland ? 0 : 1;
}
