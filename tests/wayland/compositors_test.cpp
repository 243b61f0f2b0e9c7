// The program under the compositors people run besides sway: mutter (GNOME's, nested in
// an Xvfb, with libdecor's title bar), KWin (KDE's, nested, at fractional scales), weston
// with no seat, cage's kiosk, and a compositor that never answers. Input goes through
// XTest into the nested compositor's window, pixels are read off the Xvfb (or with grim).
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "app/window_rules.h"
#include "harness.h"
#include "program.h"
#include "support/compositors/compositors.h"
#include "support/sway/sway_harness.h"

namespace osmindel {
namespace {

using namespace std::chrono_literals;
using wayland_testing::ClientAreaAt;
using wayland_testing::Compositor;
using wayland_testing::FindPicture;
using wayland_testing::Loaded;
using wayland_testing::PictureOnScreen;
using wayland_testing::StartProgram;
using wayland_testing::SwayServer;
using window_testing::HolderOnShow;
using window_testing::Process;
using window_testing::XClient;
using window_testing::XvfbServer;

// A compositor nested in an Xvfb of the test's own: the screen read and driven through it.
class NestedDesktop {
 public:
  explicit NestedDesktop(int width = 1280, int height = 1024)
      : xvfb_(width, height), x_(xvfb_.display()), width_(width), height_(height) {}
  XvfbServer& xvfb() { return xvfb_; }
  XClient& x() { return x_; }
  std::vector<std::uint32_t> Screen() { return x_.ScreenPixels(0, 0, width_, height_); }
  // The picture on screen once it is there and has settled, within `timeout`.
  std::optional<PictureOnScreen> WaitForPicture(int block, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::optional<PictureOnScreen> last;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto found = FindPicture(Screen(), width_, block);
      if (found && last && found->x == last->x && found->y == last->y) return found;
      last = found;
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }
  // The holder on show at `at`, read until one matches (a grab may catch a frame half-drawn).
  int Holder(const PictureOnScreen& at) {
    const int b = at.block;
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::vector<std::uint32_t> area = x_.ScreenPixels(at.x, at.y, kClientWidth * b, kClientHeight * b);
      if (area.size() != static_cast<std::size_t>(kClientWidth * b) * kClientHeight * b) continue;
      if (const int holder = HolderOnShow(ClientAreaAt(area, kClientWidth * b, {0, 0, b}))) return holder;
    }
    return 0;
  }
  // The holder once it has stayed for `quiet`; 0 if none settles within 3 s.
  int Settled(const PictureOnScreen& at, std::chrono::milliseconds quiet) {
    return window_testing::SettledHolder([&] { return Holder(at); }, quiet);
  }
  void MoveTo(int x, int y) {
    x_.MovePointerTo(x, y);
    x_.Sync();
    std::this_thread::sleep_for(30ms);
  }
  // The pointer straight onto an empty spot of the nested desktop (of 800 × 600), so that
  // mutter's cursor hides none of the picture.
  void Away() { MoveTo(760, 580); }
  void Click(int x, int y) {
    MoveTo(x, y);
    x_.Button(1, true);
    x_.Button(1, false);
    x_.Sync();
  }

 private:
  XvfbServer xvfb_;
  XClient x_;
  int width_, height_;
};

// ---- mutter: libdecor's title bar is not the picture ----

TEST(Mutter, OnlyThePictureIsThePictureAndTheTitleBarStillMovesTheWindow) {
  NestedDesktop desktop;
  ASSERT_TRUE(desktop.xvfb().ok() && desktop.x().ok());
  Compositor mutter(Compositor::Mutter(desktop.xvfb().display()));
  ASSERT_TRUE(mutter.ok()) << mutter.Log();
  auto program = StartProgram(mutter.Environment());
  auto at = desktop.WaitForPicture(1, 15s);
  ASSERT_TRUE(at) << program->Stderr();
  // The title bar is libdecor's, just above the picture; its title's left part, away from
  // its buttons.
  const int title_x = at->x + 60, title_y = at->y - 12;
  ASSERT_NE(desktop.Screen()[static_cast<std::size_t>(title_y) * 1280 + title_x - 50], 0xFFFFFFu)
      << "no title bar above the picture";

  // A click on the picture: mouse mode, whose first move stops the run.
  desktop.Click(at->x + 120, at->y + 100);
  std::this_thread::sleep_for(700ms);  // past the double-click time
  desktop.MoveTo(at->x + 120, at->y + 104);
  const int stopped = desktop.Settled(*at, 300ms);
  ASSERT_NE(stopped, 0);

  // Onto the title bar straight from the picture, then along it: nothing turns.
  desktop.MoveTo(title_x, title_y);
  for (int x = title_x; x <= title_x + 40; x += 4) desktop.MoveTo(x, title_y + (x / 4) % 3);
  desktop.Away();
  EXPECT_EQ(desktop.Settled(*at, 300ms), stopped) << "moves over the title bar turned the mechanism";
  // A click there is no Click (which would end mouse mode and run on), a double click no
  // DblClick.
  desktop.Click(title_x, title_y);
  desktop.Away();
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(desktop.Settled(*at, 300ms), stopped) << "a click on the title bar reached the picture";
  desktop.Click(title_x, title_y);
  desktop.Click(title_x, title_y);
  std::this_thread::sleep_for(700ms);
  ASSERT_FALSE(program->Wait(0ms)) << "a double click on the title bar ended the program";

  // The title bar still moves the window: dragged by (120, 80).
  desktop.MoveTo(title_x, title_y);
  desktop.x().Button(1, true);
  for (int step = 1; step <= 20; ++step) desktop.MoveTo(title_x + 6 * step, title_y + 4 * step);
  desktop.x().Button(1, false);
  desktop.x().Sync();
  desktop.Away();
  const auto moved = desktop.WaitForPicture(1, 5s);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->x - at->x, 120);
  EXPECT_EQ(moved->y - at->y, 80);
  EXPECT_EQ(desktop.Holder(*moved), stopped);

  // Back on the picture, still in mouse mode: a move down turns it one step forward.
  desktop.MoveTo(moved->x + 120, moved->y + 100);
  desktop.MoveTo(moved->x + 120, moved->y + 110);
  desktop.Away();
  const int after = desktop.Settled(*moved, 300ms);
  EXPECT_NE(after, 0);
  EXPECT_NE(after, stopped) << "moves over the picture do not turn it after the title bar";
  EXPECT_FALSE(program->Wait(0ms));
}

// ---- weston with no seat: the animation starts all the same ----

// How often the program attached a buffer to its window's surface (the one given the
// toplevel's role), read from its own protocol log.
int PictureAttaches(const std::string& log) {
  const std::string role = "get_xdg_surface(new id xdg_surface@";
  const std::size_t at = log.find(role);
  if (at == std::string::npos) return 0;
  const std::size_t surface = log.find("wl_surface@", at + role.size());
  const std::size_t end = log.find(')', surface);
  const std::string attach = log.substr(surface, end - surface) + ".attach(";
  int count = 0;
  for (std::size_t i = log.find(attach); i != std::string::npos; i = log.find(attach, i + 1)) ++count;
  return count;
}

TEST(Weston, WithNoSeatTheAnimationStillRuns) {
  Compositor weston(Compositor::Weston());
  ASSERT_TRUE(weston.ok()) << weston.Log();
  auto program = StartProgram(weston.Environment(), {}, {"WAYLAND_DEBUG=client"});
  std::string log;
  for (int i = 0; i < 40; ++i) {  // read as it comes, so that the log never fills the pipe
    std::this_thread::sleep_for(100ms);
    log = program->Stderr();
  }
  ASSERT_FALSE(program->Wait(0ms)) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
  ASSERT_NE(log.find("wl_registry@2.global("), std::string::npos);
  EXPECT_EQ(log.find("\"wl_seat\""), std::string::npos) << "the compositor offers a seat after all";
  // The white, then a frame every 250 ms once it has started.
  EXPECT_GE(PictureAttaches(log), 6) << "the window stays as it was mapped";
}

// ---- A compositor that never answers ----

// A socket that takes connections (its backlog does) and never answers them.
class SilentSocket {
 public:
  SilentSocket() {
    char pattern[] = "/tmp/osmindel-silent-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    dir_ = pattern;
    chmod(dir_.c_str(), 0755);
    path_ = dir_ + "/wayland-silent";
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path_.copy(address.sun_path, sizeof address.sun_path - 1);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 16) != 0) path_.clear();
    chmod(path_.c_str(), 0777);
  }
  ~SilentSocket() {
    if (fd_ >= 0) close(fd_);
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
  }
  const std::string& path() const { return path_; }  // WAYLAND_DISPLAY may be a path

 private:
  std::string dir_, path_;
  int fd_ = -1;
};

TEST(SilentCompositor, WithBackendWaylandIsOneLineNamingItAndStatusOne) {
  SilentSocket silent;
  ASSERT_FALSE(silent.path().empty());
  const auto started = std::chrono::steady_clock::now();
  Process program(SwayServer::AsTestUser({OSMINDEL_EXE, "--backend=wayland"}), std::nullopt,
                  {"WAYLAND_DISPLAY=" + silent.path()});
  EXPECT_EQ(program.Wait(5s), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(program.Stderr(),
            "osmindel: cannot open the window: the Wayland compositor \"" + silent.path() + "\" does not answer\n");
}

TEST(SilentCompositor, WithoutBackendTheWindowOpensOnX11) {
  SilentSocket silent;
  ASSERT_FALSE(silent.path().empty());
  XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ok());
  XClient x(xvfb.display());
  Process program(SwayServer::AsTestUser({OSMINDEL_EXE}), xvfb.display(), {"WAYLAND_DISPLAY=" + silent.path()});
  EXPECT_TRUE(x.WaitForWindow(kCaption, 10s)) << program.Stderr();
  EXPECT_FALSE(program.Wait(0ms)) << program.Stderr();
}

// ---- A kiosk: the window as large as the output, white beyond the picture ----

TEST(Cage, AWindowMadeLargerIsWhiteBeyondThePicture) {
  Compositor cage(Compositor::Cage());
  ASSERT_TRUE(cage.ok()) << cage.Log();
  auto program = StartProgram(cage.Environment());
  std::vector<std::uint32_t> screen;
  int width = 0, height = 0, holder = 0;
  for (int attempt = 0; attempt < 100 && holder == 0; ++attempt) {
    std::this_thread::sleep_for(100ms);
    screen = wayland_testing::GrabOutput(cage, &width, &height);
    const auto at = FindPicture(screen, width, 1);
    if (at && at->x == 0 && at->y == 0) holder = HolderOnShow(ClientAreaAt(screen, width, *at));
  }
  ASSERT_NE(holder, 0) << "no frame at the output's top-left; " << program->Stderr();
  ASSERT_GT(width, kClientWidth);
  ASSERT_GT(height, kClientHeight);
  // Right of the client area, and below it inside Picture1's edge (whose sides go on down).
  int not_white = 0, first_x = -1, first_y = -1;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const bool beyond = x >= kClientWidth || (y >= kClientHeight && x >= 2 && x < kClientWidth - 2);
      if (beyond && screen[static_cast<std::size_t>(y) * width + x] != 0xFFFFFF && not_white++ == 0)
        first_x = x, first_y = y;
    }
  EXPECT_EQ(not_white, 0) << "first at (" << first_x << ", " << first_y << ") of " << width << " x " << height;
}

// weston's kiosk shell draws no title bars: libdecor's frame, full screen, asks for the
// whole output (1024 × 640), which the window takes. Read from its own protocol log (this
// weston's screenshots show nothing); the pixels are cage's test's.
TEST(WestonKiosk, LibdecorsFullScreenWindowTakesTheWholeOutput) {
  Compositor weston(Compositor::Weston("kiosk-shell.so"));
  ASSERT_TRUE(weston.ok()) << weston.Log();
  auto program = StartProgram(weston.Environment(), {}, {"WAYLAND_DEBUG=client"});
  std::string log;
  for (int i = 0; i < 15 && log.find(", 1024, 640, 4096, 1)") == std::string::npos; ++i) {
    std::this_thread::sleep_for(100ms);
    log = program->Stderr();
  }
  EXPECT_TRUE(Loaded(program->pid(), "libdecor-0")) << "libdecor's frame is not in use";
  EXPECT_NE(log.find(", 1024, 640, 4096, 1)"), std::string::npos) << "no buffer of the whole output";
  EXPECT_FALSE(program->Wait(0ms));
}

// ---- KWin: fractional scales in whole device pixels ----

// The window at a fractional scale as KWin shows it: `block` device pixels a picture
// pixel, in a surface of `width` × `height` device pixels (its units times the scale).
struct Fraction {
  double scale;
  int block, width, height;
};
struct FractionRow {
  const char* name;
  Fraction start;
  std::optional<Fraction> then;  // the output's scale changed to this while it runs
};
void PrintTo(const FractionRow& row, std::ostream* out) { *out << row.name; }

class KWinFractionTest : public ::testing::TestWithParam<FractionRow> {};

TEST_P(KWinFractionTest, EveryPicturePixelIsAWholeBlockAndTheMarginWhite) {
  const FractionRow& row = GetParam();
  constexpr int kScreenWidth = 1400, kScreenHeight = 1050;
  NestedDesktop desktop(kScreenWidth, kScreenHeight);
  ASSERT_TRUE(desktop.xvfb().ok() && desktop.x().ok());
  Compositor kwin(Compositor::KWin(desktop.xvfb().display(), row.start.scale, kScreenWidth, kScreenHeight));
  ASSERT_TRUE(kwin.ok()) << kwin.Log();
  auto program = StartProgram(kwin.Environment());
  const auto check = [&](const Fraction& f) {
    SCOPED_TRACE("scale " + std::to_string(f.scale));
    // Pixel for pixel one of the 36 frames, each picture pixel a block of one colour.
    std::vector<std::uint32_t> screen;
    std::optional<PictureOnScreen> at;
    int holder = 0, blurred = -1;
    for (int attempt = 0; attempt < 150 && (holder == 0 || blurred != 0); ++attempt) {
      std::this_thread::sleep_for(100ms);
      screen = desktop.Screen();
      at = FindPicture(screen, kScreenWidth, f.block);
      if (at) holder = HolderOnShow(ClientAreaAt(screen, kScreenWidth, *at, &blurred));
    }
    ASSERT_TRUE(at) << "no picture at blocks of " << f.block << "; " << program->Stderr();
    ASSERT_TRUE(at->x + f.width < kScreenWidth && at->y + f.height < kScreenHeight) << "the window is off the screen";
    EXPECT_NE(holder, 0) << "the picture matches none of the 36 frames";
    EXPECT_EQ(blurred, 0) << "device pixels differ from their block's";
    // Beyond the client area, to the surface's edge: white. Just beyond the surface: not
    // the program's (KWin's frame or desktop), so the surface is exactly that large.
    const auto pixel = [&](int x, int y) {
      return screen[static_cast<std::size_t>(at->y + y) * kScreenWidth + at->x + x];
    };
    int not_white = 0;
    for (int y = 0; y < f.height; ++y)
      for (int x = 0; x < f.width; ++x)
        if ((x >= kClientWidth * f.block || y >= kClientHeight * f.block) && pixel(x, y) != 0xFFFFFF) ++not_white;
    EXPECT_EQ(not_white, 0) << "the margin is not white";
    int white_beyond = 0;
    for (int y = 0; y < f.height; ++y) white_beyond += pixel(f.width, y) == 0xFFFFFF;
    for (int x = 0; x < f.width; ++x) white_beyond += pixel(x, f.height) == 0xFFFFFF;
    EXPECT_LT(white_beyond, 10) << "the surface is larger than " << f.width << " x " << f.height;
  };
  check(row.start);
  if (row.then) {
    char setting[64];
    std::snprintf(setting, sizeof setting, "output.X11-0.scale.%g", row.then->scale);
    ASSERT_EQ(kwin.Run({"env", "QT_QPA_PLATFORM=wayland", "kscreen-doctor", setting}, 20s), 0);
    check(*row.then);
  }
  EXPECT_FALSE(program->Wait(0ms)) << program->Stderr();
}

constexpr Fraction k125{1.25, 1, 255, 285}, k150{1.5, 2, 507, 564}, k175{1.75, 2, 511, 567};
INSTANTIATE_TEST_SUITE_P(Scales, KWinFractionTest,
                         ::testing::Values(FractionRow{"Scale125", k125, std::nullopt},
                                           FractionRow{"Scale150", k150, std::nullopt},
                                           FractionRow{"Scale175", k175, std::nullopt},
                                           FractionRow{"Scale175Then125", k175, k125}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace osmindel
