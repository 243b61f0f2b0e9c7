// A toolkit for tests, on a clock of its own: records what was shown and when, each sleep
// and the order of the calls, plays scripted events inside chosen reads or as arrivals at
// chosen times (a sleep past one wakes there), lets its timer wake late, takes pictures at
// most once a refresh, and ends a run by throwing.
#pragma once

#include <algorithm>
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
struct RunStopped {};    // thrown once the stop is reached

class FakeToolkit : public Toolkit {
 public:
  FakeToolkit() {
    for (int i = 0; i < kImageHolders; ++i) pictures_[i].holder = i + 1;
  }

  // Runs `script` inside read number `take` (counted from 1): the start-up makes one in
  // each of its 35 yields.
  void During(int take, std::function<void()> script) { reads_[take] = std::move(script); }
  // Runs `script` as something arriving at `time`: a sleep past it wakes there, and the
  // read that follows runs it.
  void At(std::int64_t time, std::function<void()> script) { arrivals_.emplace(time, std::move(script)); }
  // A sleep past `time` wakes there, and the first sleep from then on throws RunStopped.
  void StopAt(std::int64_t time) { stop_at_ = time; }
  // The read after number `last` throws RunStopped instead.
  void StopAfterTake(int last) { stop_after_take_ = last; }

  const Picture* ImagePicture(int holder) override { return &pictures_.at(holder - 1); }
  void ShowPicture(const Picture* picture) override {
    shown.push_back(picture->holder);
    shown_at.push_back(now);
    shown_at_take.push_back(takes);
    last_shown_ = now;
    calls += 'S';
  }
  std::int64_t NextRefresh() override { return last_shown_ + refresh; }
  void TakeEvents() override {
    if (takes == stop_after_take_) throw RunStopped{};
    ++takes;
    calls += 'T';
    if (auto script = reads_.find(takes); script != reads_.end()) script->second();
    while (!arrivals_.empty() && arrivals_.begin()->first <= now) {
      const auto script = arrivals_.begin()->second;
      arrivals_.erase(arrivals_.begin());
      script();
    }
  }
  bool Sleep(std::int64_t wake) override {
    if (now >= stop_at_) throw RunStopped{};
    sleeps.push_back(wake == kNever ? kNever : wake - now);
    const std::int64_t rings = wake == kNever ? kNever : std::max(now, wake + timer_late);
    std::int64_t woken = std::min(stop_at_, arrivals_.empty() ? kNever : arrivals_.begin()->first);
    if (wake == kNever && event_arrives_after > 0) woken = std::min(woken, now + event_arrives_after);
    if (woken == kNever && rings == kNever) throw RunStopped{};  // nothing would ever wake it
    if (woken < rings) {
      now = std::max(now, woken);
      calls += 'E';
      return false;
    }
    now = rings;
    calls += 'W';
    return true;
  }
  void ClearWindow() override { cleared = true; }
  [[noreturn]] void EndProcess() override { throw ProcessEnded{}; }
  std::int64_t NowNanos() override { return now; }

  std::vector<int> shown;              // image holder of each picture shown, in order
  std::vector<std::int64_t> shown_at;  // the clock at each show
  std::vector<int> shown_at_take;      // reads made before each show
  std::vector<std::int64_t> sleeps;    // each sleep's timer, from its start (kNever: none)
  std::string calls;                   // S show, T read, W timer ran out, E woken
  int takes = 0;
  std::int64_t now = 1'000'000;
  std::int64_t refresh = 16'666'667;     // the screen's period; 0 takes every picture
  std::int64_t timer_late = 0;           // how late each timer rings
  std::int64_t event_arrives_after = 0;  // how long a sleep with no timer lasts (0: until an arrival)
  bool cleared = false;

 private:
  std::array<Picture, kImageHolders> pictures_;
  std::map<int, std::function<void()>> reads_;
  std::multimap<std::int64_t, std::function<void()>> arrivals_;
  std::int64_t stop_at_ = kNever;
  int stop_after_take_ = -1;
  std::int64_t last_shown_ = -kNever;
};

}  // namespace osmindel::testing
