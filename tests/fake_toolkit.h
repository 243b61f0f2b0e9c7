// A toolkit for tests: records what was shown, how long each pause waited and the order
// of the calls, plays scripted events inside chosen yields, lets scripted time pass
// before a sleeping loop's event arrives, and ends a run by throwing.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/toolkit.h"

namespace osmindel::testing {

struct ProcessEnded {};  // thrown by EndProcess
struct RunStopped {};    // thrown once the yield limit is reached

class FakeToolkit : public Toolkit {
 public:
  FakeToolkit() {
    for (int i = 0; i < kImageHolders; ++i) pictures_[i].holder = i + 1;
  }

  // Runs `script` inside yield number `yield` (counted from 1).
  void During(int yield, std::function<void()> script) { scripts_[yield] = std::move(script); }
  // The yield after number `last` throws RunStopped instead of handling anything.
  void StopAfterYield(int last) { stop_after_ = last; }

  const Picture* ImagePicture(int holder) override { return &pictures_.at(holder - 1); }
  void ShowPicture(const Picture* picture) override {
    shown.push_back(picture->holder);
    shown_at_yield.push_back(yields);
    calls += 'S';
  }
  void YieldToEvents() override {
    if (yields == stop_after_) throw RunStopped{};
    ++yields;
    calls += 'Y';
    if (auto script = scripts_.find(yields); script != scripts_.end()) script->second();
  }
  void ClearWindow() override { cleared = true; }
  [[noreturn]] void EndProcess() override { throw ProcessEnded{}; }
  void WaitForEvent() override {
    ++event_waits;
    calls += 'E';
    now += event_arrives_after;
  }
  std::int64_t NowNanos() override { return now; }
  void WaitUntil(std::int64_t deadline) override {
    waits.push_back(deadline - now);
    if (deadline > now) now = deadline;
    calls += 'W';
  }

  std::vector<int> shown;           // image holder of each picture shown, in order
  std::vector<int> shown_at_yield;  // yields made before each show
  std::vector<std::int64_t> waits;  // length of each pause, in nanoseconds
  std::string calls;                // S show, W pause, Y yield, E sleep until an event
  int yields = 0;
  int event_waits = 0;
  std::int64_t event_arrives_after = 0;  // nanoseconds each sleep lasts
  std::int64_t now = 1'000'000;
  bool cleared = false;

 private:
  std::array<Picture, kImageHolders> pictures_;
  std::map<int, std::function<void()>> scripts_;
  int stop_after_ = -1;
};

}  // namespace osmindel::testing
