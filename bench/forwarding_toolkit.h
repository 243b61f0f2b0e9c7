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
  void YieldToEvents() override {
    Yielding();
    inner_.YieldToEvents();
  }
  void WaitForEvent() override { inner_.WaitForEvent(); }
  void ClearWindow() override { inner_.ClearWindow(); }
  [[noreturn]] void EndProcess() override {
    inner_.EndProcess();
    std::abort();  // not reached: the inner toolkit ends the process
  }
  std::int64_t NowNanos() override { return inner_.NowNanos(); }
  void WaitUntil(std::int64_t deadline_nanos) override {
    const std::int64_t start = inner_.NowNanos();
    inner_.WaitUntil(deadline_nanos);
    Waited(start, inner_.NowNanos());
  }

 protected:
  // After a picture was shown; `called` is when ShowPicture was called.
  virtual void Shown(std::int64_t /*called*/) {}
  // Before the events are handled.
  virtual void Yielding() {}
  // After a wait that began at `start` and returned at `end`.
  virtual void Waited(std::int64_t /*start*/, std::int64_t /*end*/) {}

 private:
  Toolkit& inner_;
};

}  // namespace osmindel::bench
