// The program under a real window manager (openbox, with its default configuration, on
// the test's own Xvfb): activation, the click that activates, minimise and restore, the
// caption, and closing from the manager.
#include <gtest/gtest.h>

#include <thread>

#include "program_fixture.h"

#include <X11/keysym.h>

namespace osmindel::window_testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class WindowManagerTest : public ProgramTest {
 protected:
  // The manager first, then the program: ProgramTest's own SetUp is not used.
  void SetUp() override {
    ASSERT_TRUE(server_.ok()) << "Xvfb did not start";
    // An empty configuration home: openbox falls back to its system-wide defaults.
    window_manager_.emplace(std::vector<std::string>{"/usr/bin/openbox", "--sm-disable"}, server_.display(),
                            std::vector<std::string>{"XDG_CONFIG_HOME=/nonexistent/osmindel-test"});
    client_.emplace(server_.display());
    ASSERT_TRUE(client_->ok());
    ASSERT_TRUE(client_->WaitForWindowManager(5s)) << window_manager_->Stderr();
    program_.emplace(ProgramCommand(), server_.display());
    ASSERT_TRUE(client_->WaitForWindow(kCaption, 5s)) << program_->Stderr();
  }

  void TearDown() override {
    program_.reset();  // before the manager, which would otherwise see it go
    client_.reset();
    window_manager_.reset();
  }

  // Polls `condition` until it holds or `timeout` passes.
  template <typename Condition>
  bool Eventually(Condition condition, std::chrono::milliseconds timeout = 2s) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // Stops the cycle with the keypad's * and returns the holder it settles on.
  int Stop() {
    client_->TypeKeysym(XK_KP_Multiply);
    return SettledHolder(400ms);
  }

  std::optional<Process> window_manager_;
};

TEST_F(WindowManagerTest, ComesUpActiveTakesKeysWithoutAClickAndKeepsItsCaption) {
  EXPECT_TRUE(Eventually([&] { return client_->IsActiveWindow(); })) << "the manager never made it active";
  EXPECT_TRUE(client_->HasFocus());
  ASSERT_TRUE(WaitUntilRunning()) << "the animation did not start";
  const int stopped = Stop();
  ASSERT_GT(stopped, 0) << "the keys did not reach it";
  client_->TypeKeysym(XK_period);
  EXPECT_EQ(SettledHolder(300ms), HolderAt(SetOf(stopped), PositionOf(stopped) + 1));

  EXPECT_EQ(client_->Caption(), kCaption);
  EXPECT_EQ(client_->ClassicCaption(), kCaption);
  const std::string shown = client_->VisibleCaption();  // what the title bar shows
  EXPECT_TRUE(shown.empty() || shown == kCaption) << shown;
}

TEST_F(WindowManagerTest, TheClickThatActivatesItIsNotLost) {
  ASSERT_TRUE(WaitUntilRunning());
  client_->MovePointerToClient(100, 100);
  const int stopped = Stop();
  ASSERT_GT(stopped, 0);
  ASSERT_TRUE(client_->OpenOtherWindow(3s)) << "another window did not become active";
  ASSERT_FALSE(client_->IsActiveWindow());

  // One click on the picture: it activates the window and, as a click, switches mouse mode
  // on, so that a move down then turns the cycle one frame.
  client_->Button(1, true);
  client_->Button(1, false);
  EXPECT_TRUE(Eventually([&] { return client_->IsActiveWindow(); })) << "the click did not activate it";
  std::this_thread::sleep_for(300ms);
  client_->MovePointerToClient(100, 102);
  EXPECT_EQ(SettledHolder(300ms), HolderAt(SetOf(stopped), PositionOf(stopped) + 1)) << "the click was lost";
}

TEST_F(WindowManagerTest, MinimiseAndRestoreDoNotRunTheStartUpAgain) {
  ASSERT_TRUE(WaitUntilRunning());
  const int stopped = Stop();
  ASSERT_GT(stopped, 0);
  client_->Iconify();
  ASSERT_TRUE(Eventually([&] { return client_->IsIconic(); })) << "not minimised";
  std::this_thread::sleep_for(300ms);
  client_->AskToActivate();
  ASSERT_TRUE(Eventually([&] { return !client_->IsIconic() && client_->IsActiveWindow(); })) << "not restored";

  // A second start-up would show frame 0 and run again at its own pace; the cycle stays
  // where it was stopped and still takes keys.
  EXPECT_EQ(SettledHolder(600ms), stopped);
  client_->TypeKeysym(XK_period);
  EXPECT_EQ(SettledHolder(300ms), HolderAt(SetOf(stopped), PositionOf(stopped) + 1));
  EXPECT_EQ(client_->Caption(), kCaption);
}

TEST_F(WindowManagerTest, ClosingFromTheManagerEndsWithStatusZero) {
  ASSERT_TRUE(WaitUntilRunning());
  client_->AskWindowManagerToClose();
  EXPECT_EQ(program_->Wait(2s), std::optional<int>(0));
  EXPECT_EQ(program_->Stderr(), "");
}

}  // namespace
}  // namespace osmindel::window_testing
