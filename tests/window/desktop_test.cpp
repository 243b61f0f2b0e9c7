// The program on the desktops users have: other depths and visuals, another keyboard
// layout, another window manager, a second screen, a dense small screen, a window made
// larger from outside, and the pointer leaving the picture in mouse mode.
#include <gtest/gtest.h>

#include <thread>

#include "program_fixture.h"

#include <X11/keysym.h>

namespace osmindel::window_testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Runs a helper command on `display` to its end; returns its exit status.
std::optional<int> RunOnDisplay(const std::vector<std::string>& argv, const std::string& display) {
  Process helper(argv, display);
  return helper.Wait(10s);
}

// The image holder on show, and the same for a settled picture, with `client` on any
// server (the fixture's helpers watch the fixture's own).
int HolderOf(XClient& client) { return HolderOnShow(client.ClientPixels()); }

int SettledHolderOf(XClient& client, std::chrono::milliseconds quiet) {
  const auto deadline = Clock::now() + 3s;
  int last = HolderOf(client);
  auto since = Clock::now();
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
    const int now = HolderOf(client);
    if (now != last || now == 0) {
      last = now;
      since = Clock::now();
    } else if (Clock::now() - since >= quiet) {
      return now;
    }
  }
  return -1;
}

// Whether the frames on show change, each one exactly a bitmap.
bool Animates(XClient& client) {
  const auto deadline = Clock::now() + 3s;
  int first = 0;
  while (Clock::now() < deadline) {
    const int holder = HolderOf(client);
    if (first == 0) first = holder;
    if (holder != 0 && first != 0 && holder != first) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// ---- Depths and visuals -----------------------------------------------------------

struct DepthRow {
  const char* name;
  int depth;
  bool exact_greys;  // 16 bits have no 0x808080; 8 bits allocate it in the colour map
  std::vector<std::string> server_arguments = {};
};

void PrintTo(const DepthRow& row, std::ostream* out) { *out << row.name; }

class DepthTest : public ::testing::TestWithParam<DepthRow> {};

TEST_P(DepthTest, ShowsEveryFramePixelExactWithItsEdge) {
  const DepthRow& row = GetParam();
  XvfbServer server(1024, 768, row.server_arguments, row.depth);
  ASSERT_TRUE(server.ok());
  Process program(ProgramCommand(), server.display());
  XClient client(server.display());
  ASSERT_TRUE(client.WaitForWindow(kCaption, 5s)) << program.Stderr();
  EXPECT_TRUE(Animates(client)) << "no frame on show matched a bitmap pixel for pixel";
  const std::vector<std::uint32_t> pixels = client.ClientPixels();
  ASSERT_EQ(pixels.size(), 253u * 282u);
  // The sunken edge: darker outside at the top and left, lighter inside at the right.
  const std::uint32_t outer_top = pixels[0 * 253 + 100], inner_top = pixels[1 * 253 + 100];
  const std::uint32_t inner_right = pixels[100 * 253 + 251], outer_right = pixels[100 * 253 + 252];
  if (row.exact_greys) {
    EXPECT_EQ(outer_top, 0x808080u);
    EXPECT_EQ(inner_top, 0x404040u);
    EXPECT_EQ(inner_right, 0xC0C0C0u);
  } else {
    EXPECT_LT(inner_top & 0xFF, outer_top & 0xFF);
    EXPECT_LT(outer_top & 0xFF, inner_right & 0xFF);
  }
  EXPECT_EQ(outer_right, 0xFFFFFFu);
  if (!NativeProgram()) client.MovePointerToClient(0, 0);  // Wine: keys follow the pointer
  client.TypeKeysym(XK_Escape);
  EXPECT_EQ(program.Wait(2s), std::optional<int>(0));
  EXPECT_EQ(program.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Visuals, DepthTest,
                         ::testing::Values(DepthRow{"TrueColor16", 16, false}, DepthRow{"PseudoColor8", 8, true},
                                           DepthRow{"TrueColor30", 30, true},
                                           // As over a network: frames go through the connection.
                                           DepthRow{"NoSharedMemory", 24, true, {"-extension", "MIT-SHM"}},
                                           // No monitor's rate to ask for: 60 Hz is assumed.
                                           DepthRow{"NoRandr", 24, true, {"-extension", "RANDR"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Keys -------------------------------------------------------------------------

class DesktopTest : public ProgramTest {
 protected:
  int Stop() {
    client_->TypeKeysym(XK_KP_Multiply);
    return SettledHolder(400ms);
  }
};

TEST_F(DesktopTest, ControlBracketTypesEscapeAndEnds) {
  if (!NativeProgram()) GTEST_SKIP() << "X keyboards only";
  ASSERT_TRUE(WaitUntilRunning());
  client_->KeyDown(XK_Control_L, true);
  client_->KeyDown(XK_bracketleft, true);
  client_->KeyDown(XK_bracketleft, false);
  client_->KeyDown(XK_Control_L, false);
  EXPECT_EQ(program_->Wait(2s), std::optional<int>(0));
  EXPECT_EQ(program_->Stderr(), "");
}

TEST_F(DesktopTest, KeypadKeysTypeTheirCharactersWithNumLockOnAndOff) {
  ASSERT_TRUE(WaitUntilRunning());
  client_->MovePointerToClient(2, 2);  // the fastest pace: a step shows at once
  const int stopped = Stop();
  ASSERT_GT(stopped, 0);
  int expected = stopped;
  for (const bool num_lock : {false, true}) {
    if (num_lock) client_->TypeKeysym(XK_Num_Lock);
    // The keypad's "." (Delete without Num Lock) steps forward, "/" back.
    client_->KeyDown(XK_KP_Decimal, true);
    client_->KeyDown(XK_KP_Decimal, false);
    expected = HolderAt(SetOf(stopped), PositionOf(expected) + 1);
    EXPECT_EQ(SettledHolder(200ms), expected) << "Num Lock " << (num_lock ? "on" : "off");
    client_->TypeKeysym(XK_KP_Divide);
    expected = HolderAt(SetOf(stopped), PositionOf(expected) - 1);
    EXPECT_EQ(SettledHolder(200ms), expected) << "Num Lock " << (num_lock ? "on" : "off");
  }
}

TEST(KeyboardLayoutTest, AGermanLayoutTypesThePlusStarAndSlashThatAct) {
  if (!NativeProgram()) GTEST_SKIP() << "X keyboards only";
  XvfbServer server;
  ASSERT_TRUE(server.ok());
  ASSERT_EQ(RunOnDisplay({"setxkbmap", "de"}, server.display()), std::optional<int>(0));
  Process program(ProgramCommand(), server.display());
  XClient client(server.display());
  ASSERT_TRUE(client.WaitForWindow(kCaption, 5s)) << program.Stderr();
  ASSERT_TRUE(Animates(client));
  client.MovePointerToClient(2, 2);
  // On a German keyboard "*" is Shift with the "+" key, "/" is Shift with "7": the
  // harness presses whatever keys type the keysym on the layout now loaded.
  client.TypeKeysym(XK_asterisk);
  const int stopped = SettledHolderOf(client, 400ms);
  ASSERT_GT(stopped, 0) << "* did not stop the cycle";
  client.TypeKeysym(XK_slash);
  EXPECT_EQ(SettledHolderOf(client, 200ms), HolderAt(SetOf(stopped), PositionOf(stopped) - 1)) << "/";
  client.TypeKeysym(XK_plus);
  EXPECT_TRUE(Animates(client)) << "+ did not run the cycle";
  client.TypeKeysym(XK_Escape);
  EXPECT_EQ(program.Wait(2s), std::optional<int>(0));
}

// ---- The pointer leaving the picture in mouse mode --------------------------------

struct ExitRow {
  const char* name;
  int inside_x, inside_y;    // the last client pixel inside, over the inner area
  int outside_x, outside_y;  // where the pointer goes next, outside the window
};

void PrintTo(const ExitRow& row, std::ostream* out) { *out << row.name; }

class LeavingTest : public ProgramTest, public ::testing::WithParamInterface<ExitRow> {};

TEST_P(LeavingTest, LeavingThroughAnEdgeWithNoButtonHeldTurnsNothing) {
  const ExitRow& row = GetParam();
  ASSERT_TRUE(WaitUntilRunning());
  client_->MovePointerToClient(100, 100);
  client_->Button(1, true);
  client_->Button(1, false);  // mouse mode: each move now turns one frame
  client_->MovePointerToClient(row.inside_x, row.inside_y);
  const int inside = SettledHolder(400ms);  // longer than the start-up pace's pause
  ASSERT_GT(inside, 0);
  client_->MovePointerToClient(row.outside_x, row.outside_y);
  EXPECT_EQ(SettledHolder(300ms), inside) << "leaving turned the mechanism";
  // Back in at the same spot: a move with the same Y steps forwards, exactly one frame.
  client_->MovePointerToClient(row.inside_x, row.inside_y);
  EXPECT_EQ(SettledHolder(300ms), HolderAt(SetOf(inside), PositionOf(inside) + 1));
}

INSTANTIATE_TEST_SUITE_P(Edges, LeavingTest,
                         ::testing::Values(ExitRow{"Bottom", 120, 281, 120, 320}, ExitRow{"Top", 120, 2, 120, -30},
                                           ExitRow{"Left", 2, 140, -30, 140}, ExitRow{"Right", 250, 140, 290, 140}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Window managers, screens, sizes ----------------------------------------------

TEST(FluxboxTest, ShowsTheWindowAtStartUpAndAnimates) {
  if (!NativeProgram()) GTEST_SKIP() << "window managers of X";
  XvfbServer server;
  ASSERT_TRUE(server.ok());
  Process window_manager({"fluxbox", "-no-slit", "-no-toolbar"}, server.display(), {"HOME=" + ::testing::TempDir()});
  XClient client(server.display());
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(client.WaitForWindowManager(10s)) << window_manager.Stderr();
  Process program(ProgramCommand(), server.display());
  ASSERT_TRUE(client.WaitForWindow(kCaption, 5s)) << program.Stderr();
  EXPECT_TRUE(Animates(client));
  EXPECT_EQ(program.Wait(0ms), std::nullopt) << program.Stderr();
  // A fresh fluxbox greets its new user with a message box that takes the focus, so the
  // window is closed as the manager's close command does it.
  client.SendCloseRequest();
  EXPECT_EQ(program.Wait(2s), std::optional<int>(0));
  EXPECT_EQ(program.Stderr(), "");
}

TEST(ScreenTest, ADisplayNamingScreenOneOpensThere) {
  XvfbServer server(1024, 768, {"-screen", "1", "800x600x24"});
  ASSERT_TRUE(server.ok());
  Process program(ProgramCommand(), server.display() + ".1");
  XClient on_screen_one(server.display() + ".1");
  ASSERT_TRUE(on_screen_one.WaitForWindow(kCaption, 5s)) << program.Stderr();
  EXPECT_TRUE(Animates(on_screen_one));
  XClient on_screen_zero(server.display());
  EXPECT_FALSE(on_screen_zero.WaitForWindow(kCaption, 100ms));
  on_screen_one.MovePointerToClient(2, 2);  // as a user would, before typing to it
  on_screen_one.TypeKeysym(XK_Escape);
  EXPECT_EQ(program.Wait(2s), std::optional<int>(0));
}

TEST(DenseSmallScreenTest, At192DpiTheWindowLiesWhollyOnA1024By768Screen) {
  XvfbServer server(1024, 768, {"-dpi", "192"});
  ASSERT_TRUE(server.ok());
  {
    XClient publisher(server.display());
    ASSERT_TRUE(publisher.ok());
    publisher.PublishResources("Xft.dpi:\t192\n");
  }
  Process program(ProgramCommand(), server.display());
  XClient client(server.display());
  ASSERT_TRUE(client.WaitForWindow(kCaption, 5s)) << program.Stderr();
  ASSERT_EQ(client.ClientHeight(), 2 * 282);
  int left, top, right, bottom;
  client.ClientToScreen(0, 0, &left, &top);
  client.ClientToScreen(client.ClientWidth() - 1, client.ClientHeight() - 1, &right, &bottom);
  EXPECT_GE(left, 0);
  EXPECT_GE(top, 0);
  EXPECT_LT(right, 1024);
  EXPECT_LT(bottom, 768);
  client.TypeKeysym(XK_Escape);
  EXPECT_EQ(program.Wait(2s), std::optional<int>(0));
}

TEST_F(DesktopTest, ResizedFromOutsideItKeepsRunningWithTheFrameInPlace) {
  if (!NativeProgram()) GTEST_SKIP() << "resized through X";
  ASSERT_TRUE(WaitUntilRunning());
  ASSERT_EQ(RunOnDisplay({"xdotool", "search", "--name", "^Osmindel ", "windowsize", "--sync", "420", "480"},
                         server_.display()),
            std::optional<int>(0));
  ASSERT_EQ(client_->ClientWidth(), 420);
  // The picture keeps the client's top-left; the rest of the client is white.
  std::vector<int> seen;
  const auto deadline = Clock::now() + 3s;
  while (seen.size() < 3 && Clock::now() < deadline) {
    const std::vector<std::uint32_t> pixels = client_->ClientPixels();
    const int width = client_->ClientWidth();
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width) * client_->ClientHeight());
    std::vector<std::uint32_t> picture;
    for (int y = 0; y < 282; ++y) picture.insert(picture.end(), &pixels[y * width], &pixels[y * width + 253]);
    const int holder = HolderOnShow(picture);
    if (holder != 0 && (seen.empty() || seen.back() != holder)) seen.push_back(holder);
    EXPECT_EQ(pixels[100 * width + 400], 0xFFFFFFu) << "beside the picture";
    EXPECT_EQ(pixels[450 * width + 100], 0xFFFFFFu) << "below the picture";
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(seen.size(), 3u) << "frames seen after the resize";
  EXPECT_EQ(program_->Wait(0ms), std::nullopt) << program_->Stderr();
}

TEST_F(DesktopTest, DestroyedFromOutsideItEndsWithOneLine) {
  if (!NativeProgram()) GTEST_SKIP() << "destroyed through X";
  ASSERT_TRUE(WaitUntilRunning());
  client_->DestroyWindow();
  EXPECT_EQ(program_->Wait(2s), std::optional<int>(1));
  const std::string error = program_->Stderr();
  EXPECT_EQ(error.rfind("osmindel: ", 0), 0u) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

}  // namespace
}  // namespace osmindel::window_testing
