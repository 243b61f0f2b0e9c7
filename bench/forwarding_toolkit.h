// A toolkit that passes every call on to another one and tells its hooks of the calls
// a bench program times: the real window and loop run unchanged in between. The
// program's own loop at fixed paces (bench/paced_turns.cpp) is built on it.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "animation/toolkit.h"

namespace osmindel::bench {

class ForwardingToolkit : public Toolkit {
 public:
  explicit ForwardingToolkit(Toolkit& inner) : inner_(inner) {}

  const Picture* ImagePicture(int holder) override { return inner_.ImagePicture(holder); }
  void ShowPicture(const Picture* picture) override {
    const std::int64_t called = inner_.NowNanos();
    inner_.ShowPicture(picture);
    Shown(called);
  }
  std::int64_t NextRefresh() override { return inner_.NextRefresh(); }
  void TakeEvents() override {
    Yielding();
    inner_.TakeEvents();
  }
  bool Sleep(std::int64_t wake) override {
    const std::int64_t start = inner_.NowNanos();
    const bool ran_out = inner_.Sleep(wake);
    Waited(start, inner_.NowNanos());
    return ran_out;
  }
  void ClearWindow() override { inner_.ClearWindow(); }
  [[noreturn]] void EndProcess() override {
    inner_.EndProcess();
    std::abort();  // not reached: the inner toolkit ends the process
  }
  std::int64_t NowNanos() override { return inner_.NowNanos(); }
  std::int64_t MostTimerLateness() override { return inner_.MostTimerLateness(); }

 protected:
  // After a picture was shown; `called` is when ShowPicture was called.
  virtual void Shown(std::int64_t /*called*/) {}
  // Before what has arrived is read.
  virtual void Yielding() {}
  // After a wait that began at `start` and returned at `end`.
  virtual void Waited(std::int64_t /*start*/, std::int64_t /*end*/) {}

 private:
  Toolkit& inner_;
};

}  // namespace osmindel::bench
