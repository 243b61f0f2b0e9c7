// The program's own loop in a real window, at paces the pointer cannot set: the real
// X11Toolkit and Form1, with a forwarding toolkit in between that, once the start-up is
// over, sets k to each pace under test in turn and counts the loop's turns at each. The
// loop makes its turns at their times and shows a picture at most once a refresh, so a
// turn is seen by its count, read at each look of the loop at the clock. The paces take
// turns in rounds so that a slow spell of the machine spreads over all of them. At the end
// it prints, for each pace, the turns counted, the mean period of a turn (its time at
// that pace, start to start), the rest of it (the period less the loop's sleeps) and the
// sleeps a turn, then the processor time per turn, its own and the X server's (stat, then
// run time: bench/processor_time.h),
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
  std::int64_t turns = 0, ns = 0, slept_ns = 0, client_ns = 0;
  ProcessorTime server;
};

class TimingToolkit : public bench::ForwardingToolkit {
 public:
  TimingToolkit(x11::X11Toolkit& real, std::vector<Pace> paces, int rounds, int server)
      : ForwardingToolkit(real), paces_(std::move(paces)), rounds_(rounds), server_(server) {}

  void Watch(Animation* animation) { animation_ = animation; }

  std::int64_t NowNanos() override {
    const std::int64_t now = ForwardingToolkit::NowNanos();
    Look(now);
    return now;
  }

 protected:
  void Waited(std::int64_t start, std::int64_t end) override { slept_ += end - start; }

 private:
  // Turns and time left out after each change of pace, so that each pace is counted once
  // settled: the turn under way when k changes still makes the old pause, and a loop
  // behind its times (by at most 250 ms) makes the turns it owes at once.
  static constexpr std::int64_t kSettlingTurns = 2, kSettlingNanos = 300'000'000;

  struct Mark {
    std::int64_t turns = 0, now = 0, slept = 0, client = 0;
    ProcessorTime server;
  };
  Mark MarkNow(std::int64_t now) const {
    return {animation_->turns(), now, slept_, bench::OwnProcessorNanos(), ProcessorTimeOf(server_)};
  }

  void Look(std::int64_t now) {
    // The first look after a turn is at its start, before its pause; later ones (after a
    // sleep) are within it. Turns are marked and counted at their starts alone.
    if (animation_ == nullptr || animation_->turns() == seen_) return;  // 0 through the start-up
    seen_ = animation_->turns();
    const std::int64_t turns = seen_ - mark_.turns;
    if (!started_) {
      started_ = true;
      Begin(now);
    } else if (settling_ && turns >= kSettlingTurns && now - mark_.now >= kSettlingNanos) {
      settling_ = false;
      mark_ = MarkNow(now);
    } else if (!settling_ && turns >= paces_[pace_].turns_per_round) {
      const Mark end = MarkNow(now);
      Pace& pace = paces_[pace_];
      pace.turns += turns;
      pace.ns += end.now - mark_.now;
      pace.slept_ns += end.slept - mark_.slept;
      pace.client_ns += end.client - mark_.client;
      pace.server += end.server - mark_.server;
      if (++pace_ == paces_.size()) {
        pace_ = 0;
        if (++round_ == rounds_) Report();
      }
      Begin(now);
    }
  }

  // The next pace: this turn's pause already takes it.
  void Begin(std::int64_t now) {
    animation_->state().k = paces_[pace_].k;
    settling_ = true;
    mark_ = MarkNow(now);
  }

  [[noreturn]] void Report() {
    for (const Pace& pace : paces_) {
      const std::int64_t turns = std::max<std::int64_t>(1, pace.turns);
      std::printf("pace %.0f %lld %lld %lld %lld %lld %lld %lld\n", pace.k, static_cast<long long>(pace.turns),
                  static_cast<long long>(pace.ns / turns), static_cast<long long>((pace.ns - pace.slept_ns) / turns),
                  static_cast<long long>(pace.slept_ns / turns), static_cast<long long>(pace.client_ns / turns),
                  static_cast<long long>(pace.server.stat_ns / turns),
                  static_cast<long long>(pace.server.run_ns / turns));
    }
    std::fflush(stdout);
    _exit(0);
  }

  Animation* animation_ = nullptr;
  std::vector<Pace> paces_;
  int rounds_;
  int server_;
  bool started_ = false, settling_ = false;
  Mark mark_;
  std::int64_t slept_ = 0, seen_ = 0;
  std::size_t pace_ = 0;
  int round_ = 0;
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
  timing.Watch(&form.animation());
  real.RunUntilActivated(form);
}
