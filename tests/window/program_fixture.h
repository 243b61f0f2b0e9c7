// A fixture that starts an Xvfb server of its own, runs the program on it and waits for
// its window; with helpers to watch the frames that the window shows.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/window_rules.h"
#include "harness.h"

namespace osmindel::window_testing {

using osmindel::kCaption;

// The image holder of position `position` (any integer, taken modulo 18) in frame set
// `set`, and the set and position an image holder shows.
inline int HolderAt(int set, int position) { return 18 * set + ((position % 18) + 18) % 18 + 1; }
inline int SetOf(int holder) { return (holder - 1) / 18; }
inline int PositionOf(int holder) { return (holder - 1) % 18; }

class ProgramTest : public ::testing::Test {
 protected:
  using Milliseconds = std::chrono::milliseconds;

  void SetUp() override {
    ASSERT_TRUE(server_.ok()) << "Xvfb did not start";
    program_.emplace(ProgramCommand(), server_.display());
    client_.emplace(server_.display());
    ASSERT_TRUE(client_->ok());
    ASSERT_TRUE(client_->WaitForWindow(kCaption, Milliseconds(5000))) << program_->Stderr();
    // Under Wine the window waits for a window manager to give it the X focus, and none
    // runs here: the keyboard then follows the pointer, put on the border, where it moves
    // nothing.
    if (!NativeProgram()) client_->MovePointerToClient(0, 0);
  }

  // The image holder on show now (0 while none matches exactly).
  int Holder() { return HolderOnShow(client_->ClientPixels()); }

  // The holder shown by the next turn after the one on show now (0 within 2 s: none).
  int NextFrame() {
    const int now = Holder();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < deadline) {
      const int holder = Holder();
      if (holder != 0 && holder != now) return holder;
    }
    return 0;
  }

  // The holders seen on show, each once per change, until `count` have been seen.
  std::vector<int> WatchFrames(std::size_t count, Milliseconds timeout) {
    std::vector<int> seen;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
      const int holder = Holder();
      if (holder != 0 && (seen.empty() || seen.back() != holder)) seen.push_back(holder);
      std::this_thread::sleep_for(Milliseconds(2));
    }
    return seen;
  }

  // Waits until the loop turns (the start-up is over), so that a pace set now stays.
  bool WaitUntilRunning() {
    const std::vector<int> seen = WatchFrames(2, Milliseconds(3000));
    return seen.size() == 2 && seen.back() != 1;
  }

  // The holder on show once it has stayed the same for `quiet`; 0 if none settles in time.
  int SettledHolder(Milliseconds quiet, Milliseconds timeout = Milliseconds(3000)) {
    return window_testing::SettledHolder([this] { return Holder(); }, quiet, timeout, Milliseconds(5));
  }

  XvfbServer server_;
  std::optional<Process> program_;
  std::optional<XClient> client_;
};

}  // namespace osmindel::window_testing
