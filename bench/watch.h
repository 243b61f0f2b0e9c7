// An X client that watches what another client draws and gives it input. Every top-level
// window created on the server from now on is tracked with the DAMAGE extension, so the
// watcher hears of each drawing as the server does it (no polling, which would load the
// server the program under test is waiting on). It reads the window's pixels back to tell
// which of the 36 frames is on show, and sends pointer and key events through XTest.
// The driver (bench/driver.cpp) is its one user.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace osmindel::bench {

using Clock = std::chrono::steady_clock;

struct Drawing {
  Clock::time_point when;  // when the watcher heard of it
  std::uint32_t window;
};

class Watcher {
 public:
  explicit Watcher(const std::string& display);
  ~Watcher();
  Watcher(const Watcher&) = delete;
  Watcher& operator=(const Watcher&) = delete;

  bool ok() const { return ok_; }

  // The next drawing into a tracked window, or nullopt at the deadline.
  std::optional<Drawing> NextDrawing(Clock::time_point deadline);
  // Forgets the drawings heard of so far.
  void Drain();
  // When the watcher last heard of a top-level window created, and of one mapped.
  Clock::time_point last_created() const { return last_created_; }
  Clock::time_point last_mapped() const { return last_mapped_; }

  // The image holder (1..36) on show in `window` at any whole scale, or 0 if none
  // matches pixel for pixel (or the window is gone, or is not the program's shape).
  int HolderOnShow(std::uint32_t window);
  // The same from the few rows that tell the 36 apart, in one round trip: light enough on
  // the server to be read every few milliseconds while the program under test runs.
  int HolderOnShowQuickly(std::uint32_t window);

  // Input through XTest, sent at once: the pointer to `window`'s client pixel (x, y), a
  // button, and a key typed (with Shift when its symbol is on the shifted level).
  void MovePointer(std::uint32_t window, int x, int y);
  void Button(int button, bool down);
  void TypeKey(std::uint32_t keysym);

 private:
  void Track(std::uint32_t window);
  void FakeInput(std::uint8_t type, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0);

  xcb_connection_t* connection_ = nullptr;
  bool ok_ = false;
  std::uint8_t damage_event_ = 0;
  std::uint32_t root_ = 0;
  std::uint32_t placed_window_ = 0;  // the window MovePointer last found on the screen
  int window_x_ = 0, window_y_ = 0;
  Clock::time_point last_created_, last_mapped_;
  std::vector<std::uint32_t> keysyms_;  // the server's keyboard mapping, read at the first key
  int keysyms_per_key_ = 0;
  // The inner area on show of each holder: 280 rows of 249 pixels, 0xRRGGBB.
  std::vector<std::vector<std::uint32_t>> expected_;
  std::vector<int> telling_rows_;   // inner rows that together tell every holder apart
  std::uint32_t quick_window_ = 0;  // the window HolderOnShowQuickly last read, and its scale
  int quick_scale_ = 0;
};

}  // namespace osmindel::bench
