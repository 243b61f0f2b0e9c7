// The program's own loop in a real window, at paces the pointer cannot set: the real
// X11Toolkit and Form1, with a forwarding toolkit in between that stamps the time of each
// ShowPicture and, once the start-up is over, sets k to the pace under test. The paces
// take turns in rounds so that a slow spell of the machine spreads over all of them. It
// also times each wait, to tell a late wake-up from a slower rest of the turn. At the end
// it prints, for each pace, the medians of the period, of the rest of the turn (the period
// less the wait) and of the wait (from its start to its return), then the processor time
// per turn, its own and the X server's (stat, then run time: bench/processor_time.h),
//   pace <k> <turns> <period ns> <rest ns> <wait ns> <client ns> <server stat ns> <server run ns>
// and ends the process.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/form1.h"
#include "bench/forwarding_toolkit.h"
#include "bench/processor_time.h"
#include "frames/frames.h"
#include "platform/x11/x11_toolkit.h"

namespace {

using namespace osmindel;
using bench::ProcessorTime;
using bench::ProcessorTimeOf;

struct Pace {
  double k = 0;
  int turns_per_round = 1;
  std::vector<std::int64_t> periods, rests, waits;
  std::int64_t cpu_turns = 0, client_ns = 0;
  ProcessorTime server;
};

class TimingToolkit : public bench::ForwardingToolkit {
 public:
  TimingToolkit(x11::X11Toolkit& real, std::vector<Pace> paces, int rounds, int server)
      : ForwardingToolkit(real), paces_(std::move(paces)), rounds_(rounds), server_(server) {}

  void Watch(AnimationState* state) { state_ = state; }

 protected:
  void Shown(std::int64_t now) override {
    if (yields_ < kStartUpYields) return;  // the start-up's own picture
    if (shown_ > 0 && turn_ >= kSettlingTurns) {
      Pace& pace = paces_[pace_];
      pace.periods.push_back(now - last_);
      const bool waited = wait_end_ > last_;
      pace.rests.push_back(now - last_ - (waited ? wait_end_ - wait_start_ : 0));
      if (waited) pace.waits.push_back(wait_end_ - wait_start_);
    }
    last_ = now;
    ++shown_;
    if (shown_ == 1 || ++turn_ == kSettlingTurns + paces_[pace_].turns_per_round) NextPace();
    state_->k = paces_[pace_].k;  // this turn's pause already takes it
  }
  void Yielding() override { ++yields_; }
  void Waited(std::int64_t start, std::int64_t end) override {
    wait_start_ = start;
    wait_end_ = end;
  }

 private:
  static constexpr int kStartUpYields = kFrameTableSize - 1;
  // Periods left out after each change of pace, so that each pace is timed once settled.
  static constexpr int kSettlingTurns = 1;

  // Charges the processor time since the last change of pace to the pace that ran.
  void Account() {
    const std::int64_t client = bench::OwnProcessorNanos();
    const ProcessorTime server = ProcessorTimeOf(server_);
    if (shown_ > 1) {
      Pace& pace = paces_[pace_];
      pace.cpu_turns += shown_ - marked_shown_;
      pace.client_ns += client - marked_client_;
      pace.server += server - marked_server_;
    }
    marked_shown_ = shown_;
    marked_client_ = client;
    marked_server_ = server;
  }

  void NextPace() {
    Account();
    turn_ = 0;
    if (shown_ > 1 && ++pace_ == paces_.size()) {
      pace_ = 0;
      if (++round_ == rounds_) Report();
    }
  }

  [[noreturn]] void Report() {
    for (const Pace& pace : paces_) {
      const std::int64_t turns = std::max<std::int64_t>(1, pace.cpu_turns);
      std::printf("pace %.0f %zu %lld %lld %lld %lld %lld %lld\n", pace.k, pace.periods.size(),
                  bench::Median(pace.periods), bench::Median(pace.rests), bench::Median(pace.waits),
                  static_cast<long long>(pace.client_ns / turns), static_cast<long long>(pace.server.stat_ns / turns),
                  static_cast<long long>(pace.server.run_ns / turns));
    }
    std::fflush(stdout);
    _exit(0);
  }

  AnimationState* state_ = nullptr;
  std::vector<Pace> paces_;
  int rounds_;
  int server_;
  int marked_shown_ = 0;
  std::int64_t marked_client_ = 0;
  ProcessorTime marked_server_;
  int yields_ = 0;
  int shown_ = 0;
  int turn_ = 0;
  std::size_t pace_ = 0;
  int round_ = 0;
  std::int64_t last_ = 0;
  std::int64_t wait_start_ = 0, wait_end_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // Arguments: ROUNDS, then pairs of pace and turns per round.
  if (argc < 4 || argc % 2 != 0) {
    std::fprintf(stderr, "usage: osmindel_bench_pacing ROUNDS K TURNS [K TURNS ...]\n");
    return 2;
  }
  std::vector<Pace> paces;
  for (int i = 2; i + 1 < argc; i += 2) {
    Pace pace;
    pace.k = std::atof(argv[i]);
    pace.turns_per_round = std::max(1, std::atoi(argv[i + 1]));
    paces.push_back(std::move(pace));
  }
  const char* display = std::getenv("DISPLAY");
  const int server = bench::XServerPid(display != nullptr ? display : "");
  x11::X11Toolkit real(frames::DrawAllFrames());
  TimingToolkit timing(real, std::move(paces), std::max(1, std::atoi(argv[1])), server);
  Form1 form(timing);
  timing.Watch(&form.animation().state());
  real.RunUntilActivated(form);
}
