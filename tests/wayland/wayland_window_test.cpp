// The program on Wayland, in a headless sway of each test's own: the window as the
// compositor sees it, the frames pixel for pixel, keys and the pointer through a virtual
// keyboard and pointer, the ends (Escape, a double click, a close request, a lost or
// refused compositor), and sharp drawing on a scaled output.
#include <linux/input-event-codes.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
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
using wayland_testing::InputDriver;
using wayland_testing::Loaded;
using wayland_testing::StartProgram;
using wayland_testing::SwayServer;
using wayland_testing::SwayWindow;
using window_testing::HolderOnShow;
using window_testing::Process;

// The holder on show, read until one matches (a grab may catch a frame half-composited).
int Holder(SwayServer& sway, const SwayWindow& window) {
  for (int attempt = 0; attempt < 5; ++attempt)
    if (const int holder = HolderOnShow(sway.GrabWindow(window))) return holder;
  return 0;
}

int Position(int holder) { return (holder - 1) % 18; }
int Set(int holder) { return (holder - 1) / 18; }

class WaylandWindowTest : public ::testing::Test {
 public:
  explicit WaylandWindowTest(const std::string& layout = "us") : driver_(sway_, layout) {}

 protected:
  void SetUp() override {
    ASSERT_TRUE(sway_.ok()) << "sway did not start";
    program_ = StartProgram(sway_.Environment());
    auto window = sway_.WaitForWindow(program_->pid(), 10s);
    ASSERT_TRUE(window) << program_->Stderr();
    window_ = *window;
  }
  // The holder on show once it has stayed for `quiet`; 0 if none settles within 3 s.
  int Settled(std::chrono::milliseconds quiet) {
    return window_testing::SettledHolder([&] { return Holder(sway_, window_); }, quiet);
  }
  // Once the run has begun (the start-up sets its own pace after its last yield), the
  // pointer on the top-left inner pixel sets the fastest pace, so that each step shows at
  // once; then "*" (the keypad's) stops the run.
  int Stop() {
    // The start-up shows holder 1 through its yields; any other holder is the run.
    for (int i = 0; i < 250; ++i) {
      const int holder = Holder(sway_, window_);
      if (holder != 0 && holder != 1) break;
      std::this_thread::sleep_for(20ms);
    }
    driver_.MoveTo(window_.x + 3, window_.y + 3);
    driver_.MoveTo(window_.x + 2, window_.y + 2);
    driver_.Tap(KEY_KPASTERISK);
    driver_.Sync();
    return Settled(300ms);
  }
  int AfterKey(int code) {
    driver_.Tap(code);
    driver_.Sync();
    return Settled(150ms);
  }

  SwayServer sway_;
  InputDriver driver_;
  std::unique_ptr<Process> program_;
  SwayWindow window_;
};

TEST_F(WaylandWindowTest, FloatsWithTheCaptionAppIdAndFixedSizeAndShowsTheFramesInTurn) {
  EXPECT_EQ(window_.name, kCaption);
  EXPECT_EQ(window_.app_id, kAppId);
  EXPECT_EQ(window_.type, "floating_con");  // min = max size
  EXPECT_EQ(window_.width, kClientWidth);
  EXPECT_EQ(window_.height, kClientHeight);
  EXPECT_TRUE(window_.focused);
  // The first frame follows the white of the window as mapped.
  for (int i = 0; i < 250 && Holder(sway_, window_) == 0; ++i) std::this_thread::sleep_for(20ms);
  std::set<int> seen;
  for (int i = 0; i < 12; ++i) {
    const int holder = Holder(sway_, window_);
    EXPECT_NE(holder, 0) << "a grab matched none of the 36 frames";
    seen.insert(holder);
    std::this_thread::sleep_for(60ms);
  }
  EXPECT_GE(seen.size(), 3u) << "the animation does not run";
  EXPECT_FALSE(program_->Wait(0ms));
  // sway draws the title bar (xdg-decoration): nothing of libdecor, nor of X11, is loaded.
  EXPECT_FALSE(Loaded(program_->pid(), "libdecor"));
  EXPECT_FALSE(Loaded(program_->pid(), "libX11"));
}

TEST_F(WaylandWindowTest, KeysStopStepAndSwitchTheFrameSet) {
  ASSERT_TRUE(driver_.ok());
  const int stopped = Stop();
  ASSERT_NE(stopped, 0);
  EXPECT_EQ(Holder(sway_, window_), stopped) << "'*' does not stop the run";
  // Main keys and the keypad's, Num Lock off (as the driver starts) and on.
  struct Step {
    const char* name;
    int code;
    int position_change;
    bool switches_set;
  };
  const Step steps[] = {
      {"period", KEY_DOT, 1, false},          {"slash", KEY_SLASH, -1, false},
      {"keypad period", KEY_KPDOT, 1, false}, {"keypad slash", KEY_KPSLASH, -1, false},
      {"space", KEY_SPACE, 0, true},
  };
  for (bool num_lock : {false, true}) {
    driver_.Modifiers(0, num_lock ? 16 : 0);
    for (const Step& step : steps) {
      const int before = Holder(sway_, window_);
      const int after = AfterKey(step.code);
      ASSERT_NE(after, 0);
      EXPECT_EQ(Position(after), (Position(before) + step.position_change + 18) % 18)
          << step.name << (num_lock ? " with" : " without") << " Num Lock";
      EXPECT_EQ(Set(after) != Set(before), step.switches_set) << step.name;
    }
  }
  driver_.Modifiers(0, 0);
  // "+" with Shift on the main keyboard runs forwards again.
  driver_.Key(KEY_LEFTSHIFT, true);
  driver_.Tap(KEY_EQUAL);
  driver_.Key(KEY_LEFTSHIFT, false);
  driver_.Sync();
  // At the fastest pace the frame on show changes all the time.
  std::set<int> seen;
  for (int i = 0; i < 10; ++i) {
    seen.insert(Holder(sway_, window_));
    std::this_thread::sleep_for(40ms);
  }
  EXPECT_GE(seen.size(), 3u) << "'+' does not run";
}

// The keymap is the compositor's: on a German keyboard "/" is Shift+7 and "-" is the key
// that types "/" on a US one.
class GermanKeyboardTest : public WaylandWindowTest {
 public:
  GermanKeyboardTest() : WaylandWindowTest("de") {}
};

TEST_F(GermanKeyboardTest, KeysActOnTheCharactersTheLayoutTypes) {
  ASSERT_TRUE(driver_.ok());
  int holder = Stop();
  ASSERT_NE(holder, 0);
  driver_.Key(KEY_LEFTSHIFT, true);
  driver_.Tap(KEY_7);  // "/"
  driver_.Key(KEY_LEFTSHIFT, false);
  driver_.Sync();
  int after = Settled(150ms);
  EXPECT_EQ(Position(after), (Position(holder) + 17) % 18) << "Shift+7 is no '/'";
  holder = after;
  after = AfterKey(KEY_Y);  // "z": nothing
  EXPECT_EQ(after, holder);
  driver_.Tap(KEY_SLASH);  // "-": runs backwards
  driver_.Sync();
  std::set<int> seen;
  for (int i = 0; i < 10; ++i) {
    seen.insert(Holder(sway_, window_));
    std::this_thread::sleep_for(40ms);
  }
  EXPECT_GE(seen.size(), 3u) << "'-' does not run";
}

TEST_F(WaylandWindowTest, AHeldKeyRepeatsAsTheCompositorSays) {
  ASSERT_TRUE(driver_.ok());
  ASSERT_TRUE(sway_.Message({"input type:keyboard repeat_delay 200"}).find("true") != std::string::npos);
  sway_.Message({"input type:keyboard repeat_rate 20"});
  const int stopped = Stop();
  ASSERT_NE(stopped, 0);
  driver_.Key(KEY_DOT, true);
  driver_.Sync();
  std::this_thread::sleep_for(700ms);  // the press, then about ten repeats
  driver_.Key(KEY_DOT, false);
  driver_.Sync();
  const int steps = (Position(Settled(150ms)) - Position(stopped) + 18) % 18;
  EXPECT_GE(steps, 5) << "the held key did not repeat";
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ((Position(Holder(sway_, window_)) - Position(stopped) + 18) % 18, steps)
      << "the key repeats after its release";
}

TEST_F(WaylandWindowTest, EscapeAndControlBracketEndWithStatusZero) {
  ASSERT_TRUE(driver_.ok());
  driver_.Key(KEY_LEFTCTRL, true);
  driver_.Tap(KEY_LEFTBRACE);
  driver_.Key(KEY_LEFTCTRL, false);
  driver_.Sync();
  EXPECT_EQ(program_->Wait(3s), 0) << program_->Stderr();
}

TEST_F(WaylandWindowTest, EscapeEndsWithStatusZero) {
  ASSERT_TRUE(driver_.ok());
  driver_.Tap(KEY_ESC);
  driver_.Sync();
  EXPECT_EQ(program_->Wait(3s), 0) << program_->Stderr();
}

TEST_F(WaylandWindowTest, ADoubleClickOnThePictureEndsWithStatusZero) {
  ASSERT_TRUE(driver_.ok());
  driver_.MoveTo(window_.x + 100, window_.y + 100);
  for (int i = 0; i < 2; ++i) {
    driver_.Button(BTN_LEFT, true);
    driver_.Button(BTN_LEFT, false);
  }
  driver_.Sync();
  EXPECT_EQ(program_->Wait(3s), 0) << program_->Stderr();
}

TEST_F(WaylandWindowTest, AClickStartsMouseModeInWhichMovingDownTurnsForwards) {
  ASSERT_TRUE(driver_.ok());
  const int stopped = Stop();
  ASSERT_NE(stopped, 0);
  driver_.MoveTo(window_.x + 120, window_.y + 60);
  driver_.Button(BTN_LEFT, true);
  driver_.Button(BTN_LEFT, false);
  driver_.Sync();
  std::this_thread::sleep_for(700ms);  // past the double-click time
  const int before = Holder(sway_, window_);
  for (int y = 62; y <= 120; y += 2) {
    driver_.MoveTo(window_.x + 120, window_.y + y);
    driver_.Sync();
    std::this_thread::sleep_for(25ms);
  }
  std::this_thread::sleep_for(200ms);
  const int after = Holder(sway_, window_);
  ASSERT_NE(after, 0);
  EXPECT_NE(after, before) << "moving down in mouse mode turns nothing";
  EXPECT_FALSE(program_->Wait(0ms));
}

// A button pressed on the picture keeps the moves coming once the pointer is outside.
TEST_F(WaylandWindowTest, AHeldButtonKeepsReportingMovesBelowTheWindow) {
  ASSERT_TRUE(driver_.ok());
  const int stopped = Stop();
  ASSERT_NE(stopped, 0);
  const int x = window_.x + 120, bottom = window_.y + window_.height;
  driver_.MoveTo(x, bottom - 20);
  driver_.Button(BTN_LEFT, true);  // a click: mouse mode on
  driver_.Button(BTN_LEFT, false);
  driver_.Sync();
  std::this_thread::sleep_for(700ms);  // past the double-click time
  driver_.Button(BTN_LEFT, true);      // held from here on
  driver_.Sync();
  for (int y = bottom - 18; y <= bottom + 10; y += 2) {
    driver_.MoveTo(x, y);
    driver_.Sync();
    std::this_thread::sleep_for(25ms);
  }
  const int outside = Settled(150ms);
  ASSERT_NE(outside, 0);
  for (int y = bottom + 12; y <= bottom + 60; y += 2) {
    driver_.MoveTo(x, y);
    driver_.Sync();
    std::this_thread::sleep_for(25ms);
  }
  const int further = Settled(150ms);
  driver_.Button(BTN_LEFT, false);
  driver_.Sync();
  EXPECT_NE(further, outside) << "moves below the window were not reported";
  EXPECT_FALSE(program_->Wait(0ms));
}

TEST_F(WaylandWindowTest, ACloseRequestEndsWithStatusZero) {
  sway_.Message({"[pid=" + std::to_string(program_->pid()) + "] kill"});
  EXPECT_EQ(program_->Wait(3s), 0) << program_->Stderr();
}

TEST_F(WaylandWindowTest, ALostCompositorIsOneLineAndStatusOne) {
  sway_.Kill();
  EXPECT_EQ(program_->Wait(3s), 1);
  const std::string err = program_->Stderr();
  EXPECT_EQ(err, "osmindel: lost the connection to the Wayland compositor\n");
}

TEST(WaylandStart, ARefusedConnectionIsOneLineAndStatusOne) {
  SwayServer sway;
  ASSERT_TRUE(sway.ok());
  auto program = StartProgram(sway.Environment(), {"--backend=wayland"}, {"WAYLAND_DISPLAY=no-such-compositor"});
  EXPECT_EQ(program->Wait(5s), 1);
  EXPECT_EQ(program->Stderr(),
            "osmindel: cannot open the window: cannot connect to the Wayland compositor \"no-such-compositor\"\n");
}

TEST(WaylandStart, WithoutACompositorAnsweringX11IsUsed) {
  SwayServer sway;
  ASSERT_TRUE(sway.ok());
  auto program = StartProgram(sway.Environment(), {}, {"WAYLAND_DISPLAY=no-such-compositor"});
  EXPECT_EQ(program->Wait(5s), 1);
  EXPECT_NE(program->Stderr().find("cannot connect to the X display"), std::string::npos) << program->Stderr();
}

TEST(WaylandStart, BackendX11IgnoresTheCompositor) {
  SwayServer sway;
  ASSERT_TRUE(sway.ok());
  auto program = StartProgram(sway.Environment(), {"--backend", "x11"});
  EXPECT_EQ(program->Wait(5s), 1);
  EXPECT_NE(program->Stderr().find("cannot connect to the X display"), std::string::npos) << program->Stderr();
}

// The configure that activates the window is answered by the first frame itself: a commit
// alone before it would make the compositor do a round of work before it reads the frame.
// Read from sway's protocol log, which has every request and event of the program.
TEST(WaylandStart, TheFirstFrameCommitsTheActivatingConfigure) {
  char pattern[] = "/tmp/osmindel-log-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string log = std::string(pattern) + "/protocol.log";
  {
    SwayServer sway({}, log);
    InputDriver driver(sway);  // a keyboard in the seat: sway activates the window
    ASSERT_TRUE(sway.ok() && driver.ok());
    auto program = StartProgram(sway.Environment());
    ASSERT_TRUE(sway.WaitForWindow(program->pid(), 10s)) << program->Stderr();
    std::this_thread::sleep_for(300ms);
  }
  // The program's surface requests from the activating configure on (the input driver has
  // no surface): its acknowledgement, then the frame attached before any commit.
  std::ifstream in(log);
  std::vector<std::string> after;
  bool activating_seen = false;
  for (std::string line; std::getline(in, line) && after.size() < 3;) {
    const bool event = line.find(" -> ") != std::string::npos;
    if (event && line.find("xdg_toplevel@") != std::string::npos && line.find(".configure(") != std::string::npos &&
        line.find("array[0]") == std::string::npos)
      activating_seen = true;
    if (!activating_seen || event) continue;
    for (const char* request : {".ack_configure(", ".attach(", ".commit("})
      if (line.find(request) != std::string::npos) after.push_back(request);
  }
  EXPECT_EQ(after, (std::vector<std::string>{".ack_configure(", ".attach(", ".commit("}));
  std::error_code error;
  std::filesystem::remove_all(pattern, error);
}

// At the fastest pace, with thousands of turns a refresh, the program commits a picture
// only once the last one's frame callback is done.
TEST(WaylandPace, AtTheFastestPaceOneCommitAFrameCallback) {
  char pattern[] = "/tmp/osmindel-log-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string log = std::string(pattern) + "/protocol.log";
  {
    SwayServer sway({}, log);
    InputDriver driver(sway);
    ASSERT_TRUE(sway.ok() && driver.ok());
    auto program = StartProgram(sway.Environment());
    const auto window = sway.WaitForWindow(program->pid(), 10s);
    ASSERT_TRUE(window) << program->Stderr();
    std::this_thread::sleep_for(300ms);
    driver.MoveTo(window->x + 3, window->y + 3);
    driver.MoveTo(window->x + 2, window->y + 2);  // the top-left inner pixel: 0.25 µs a turn
    driver.Sync();
    std::this_thread::sleep_for(1s);
  }
  // From the move on: the program's commits, and the frame callbacks the compositor sent.
  std::ifstream in(log);
  int commits = 0, done = 0;
  bool moved = false;
  for (std::string line; std::getline(in, line);) {
    const bool event = line.find(" -> ") != std::string::npos;
    if (event && line.find("wl_pointer@") != std::string::npos && line.find(".motion(") != std::string::npos)
      moved = true;
    if (!moved) continue;
    if (!event && line.find("wl_surface@") != std::string::npos && line.find(".commit(") != std::string::npos)
      ++commits;
    if (event && line.find("wl_callback@") != std::string::npos && line.find(".done(") != std::string::npos) ++done;
  }
  EXPECT_GT(commits, 10) << "the frames keep changing";
  EXPECT_LE(commits, done + 2);
  std::printf("%d commits, %d frame callbacks done in the second after the move\n", commits, done);
  std::error_code error;
  std::filesystem::remove_all(pattern, error);
}

// A compositor that draws no title bars (weston, as GNOME): libdecor is loaded for one.
TEST(WaylandDecorations, WhereTheCompositorDrawsNoTitleBarLibdecorIsLoaded) {
  wayland_testing::Compositor weston(wayland_testing::Compositor::Weston());
  ASSERT_TRUE(weston.ok()) << weston.Log();
  auto program = StartProgram(weston.Environment());
  bool loaded = false;
  for (int i = 0; i < 150 && !loaded; ++i) {
    std::this_thread::sleep_for(20ms);
    loaded = Loaded(program->pid(), "libdecor-0");
  }
  EXPECT_TRUE(loaded) << program->Stderr();
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(program->Wait(0ms)) << program->Stderr();
}

// The output's scale and --scale together: every picture pixel a sharp block of
// output scale × N device pixels, the window N times the picture's size in the layout.
struct ScaleRow {
  const char* name;
  int output_scale;
  std::vector<std::string> arguments;
  int option_scale;
};
void PrintTo(const ScaleRow& row, std::ostream* out) { *out << row.name; }

class WaylandScaleTest : public ::testing::TestWithParam<ScaleRow> {};

TEST_P(WaylandScaleTest, EveryPicturepixelIsASharpBlock) {
  const ScaleRow& row = GetParam();
  // Large enough for the largest window at the largest scale.
  SwayServer sway({"output HEADLESS-1 resolution 2400x1600 scale " + std::to_string(row.output_scale)});
  ASSERT_TRUE(sway.ok());
  auto program = StartProgram(sway.Environment(), row.arguments);
  auto window = sway.WaitForWindow(program->pid(), 10s);
  ASSERT_TRUE(window) << program->Stderr();
  EXPECT_EQ(window->width, kClientWidth * row.option_scale);
  EXPECT_EQ(window->height, kClientHeight * row.option_scale);
  const int block = row.output_scale * row.option_scale;
  int holder = 0;
  for (int attempt = 0; attempt < 100 && holder == 0; ++attempt) {
    int w = 0, h = 0;
    const std::vector<std::uint32_t> pixels = sway.Grab(window->x, window->y, window->width, window->height, &w, &h);
    ASSERT_EQ(w, block * kClientWidth);
    ASSERT_EQ(h, block * kClientHeight);
    int blurred = 0;
    std::vector<std::uint32_t> one_each(static_cast<std::size_t>(kClientWidth) * kClientHeight);
    for (int y = 0; y < kClientHeight; ++y)
      for (int x = 0; x < kClientWidth; ++x) {
        const std::uint32_t p = pixels[static_cast<std::size_t>(block * y) * w + block * x];
        for (int k = 0; k < block * block; ++k)
          if (pixels[static_cast<std::size_t>(block * y + k / block) * w + block * x + k % block] != p) ++blurred;
        one_each[static_cast<std::size_t>(y) * kClientWidth + x] = p;
      }
    ASSERT_EQ(blurred, 0) << "device pixels that differ from their block's";
    holder = HolderOnShow(one_each);
    if (holder == 0) std::this_thread::sleep_for(20ms);  // the white before the first frame
  }
  EXPECT_NE(holder, 0) << "no grab matched a frame";
}

INSTANTIATE_TEST_SUITE_P(Scales, WaylandScaleTest,
                         ::testing::Values(ScaleRow{"OutputScale2", 2, {}, 1},
                                           ScaleRow{"ScaleOption2", 1, {"--scale=2"}, 2},
                                           ScaleRow{"OutputScale2AndScaleOption2", 2, {"--scale", "2"}, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace osmindel
