// Real keys and a real pointer, sent through XTest to the program's window.
#include <gtest/gtest.h>

#include <thread>

#include "program_fixture.h"

#include <X11/keysym.h>

namespace osmindel::window_testing {
namespace {

using namespace std::chrono_literals;

class InputWindowTest : public ProgramTest {
 protected:
  // Stops the cycle with "*" and returns the holder it settles on.
  int Stop(std::chrono::milliseconds quiet) {
    client_->TypeKeysym(XK_asterisk);
    return SettledHolder(quiet);
  }
  void ClickAt(int x, int y) {
    client_->MovePointerToClient(x, y);
    client_->Button(1, true);
    client_->Button(1, false);
  }
};

struct StepRow {
  const char* name;
  unsigned long keysym;
  int steps;       // frames moved while stopped
  bool other_set;  // the space bar
};

TEST_F(InputWindowTest, KeysStepTheStoppedCycleAndSwitchTheSet) {
  // The pointer on the top-left inner pixel sets the fastest pace, so each step shows at once.
  ASSERT_TRUE(WaitUntilRunning());
  client_->MovePointerToClient(2, 2);
  int holder = Stop(300ms);
  ASSERT_GT(holder, 0) << "no frame settled after '*'";
  const StepRow rows[] = {
      {"Period", XK_period, +1, false},
      {"Asterisk", XK_asterisk, +1, false},
      {"Slash", XK_slash, -1, false},
      {"KeypadMultiply", XK_KP_Multiply, +1, false},
      {"KeypadDivide", XK_KP_Divide, -1, false},
      {"SlashAgain", XK_slash, -1, false},
      {"Space", XK_space, 0, true},
      {"PeriodInSetOne", XK_period, +1, false},
      {"Letter", XK_q, 0, false},
      {"Digit", XK_5, 0, false},
      {"Return", XK_Return, 0, false},
      {"SpaceBack", XK_space, 0, true},
  };
  for (const StepRow& row : rows) {
    const int set = row.other_set ? 1 - SetOf(holder) : SetOf(holder);
    const int expected = HolderAt(set, PositionOf(holder) + row.steps);
    client_->TypeKeysym(row.keysym);
    holder = SettledHolder(150ms);
    EXPECT_EQ(holder, expected) << row.name;
  }
}

struct RunRow {
  const char* name;
  unsigned long keysym;
  int direction;
};

TEST_F(InputWindowTest, KeysRunTheCycleTwoFramesAtOnceThenOneATurn) {
  ASSERT_TRUE(WaitUntilRunning());
  int holder = Stop(400ms);  // the start-up pace: a frame every quarter second
  ASSERT_GT(holder, 0);
  const RunRow rows[] = {{"Plus", XK_plus, +1},
                         {"Minus", XK_minus, -1},
                         {"Comma", XK_comma, +1},
                         {"KeypadSubtract", XK_KP_Subtract, -1},
                         {"KeypadAdd", XK_KP_Add, +1}};
  for (const RunRow& row : rows) {
    client_->TypeKeysym(row.keysym);
    const std::vector<int> seen = WatchFrames(4, 2s);  // the frame on show, then three turns
    ASSERT_EQ(seen.size(), 4u) << row.name;
    const int from = PositionOf(seen[0]);
    EXPECT_EQ(seen[1], HolderAt(0, from + 2 * row.direction)) << row.name;
    EXPECT_EQ(seen[2], HolderAt(0, from + 3 * row.direction)) << row.name;
    EXPECT_EQ(seen[3], HolderAt(0, from + 4 * row.direction)) << row.name;
  }
}

TEST_F(InputWindowTest, MouseModeTurnsByHandAndTwoClicksASecondApartDoNotEndIt) {
  ASSERT_TRUE(WaitUntilRunning());
  client_->MovePointerToClient(100, 100);
  const int stopped = Stop(300ms);
  ASSERT_GT(stopped, 0);
  const auto first_click = std::chrono::steady_clock::now();
  ClickAt(100, 100);  // mouse mode on: the cycle stays where it is
  EXPECT_EQ(SettledHolder(150ms), stopped);

  // Down or sideways one frame forwards, up one frame back.
  const struct {
    int x, y, steps;
  } moves[] = {{100, 101, +1}, {100, 103, +2}, {100, 102, +1}, {110, 102, +2}, {110, 90, +1}, {100, 80, 0}};
  for (const auto& move : moves) {
    client_->MovePointerToClient(move.x, move.y);
    EXPECT_EQ(SettledHolder(150ms), HolderAt(0, PositionOf(stopped) + move.steps)) << "to " << move.x << ", " << move.y;
  }

  std::this_thread::sleep_until(first_click + 1s);
  ClickAt(100, 80);                        // a second after the first: mouse mode off, not a double click
  client_->MovePointerToClient(100, 120);  // in normal mode a move only sets the pace
  EXPECT_EQ(SettledHolder(200ms), HolderAt(0, PositionOf(stopped)));
  EXPECT_EQ(program_->Wait(0ms), std::nullopt) << "the program ended";
}

TEST_F(InputWindowTest, DoubleClickEndsTheProgramWithStatusZero) {
  ClickAt(120, 140);
  ClickAt(121, 140);
  EXPECT_EQ(program_->Wait(2s), std::optional<int>(0));
  EXPECT_EQ(program_->Stderr(), "");
}

}  // namespace
}  // namespace osmindel::window_testing
