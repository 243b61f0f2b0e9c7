// The program in a real window when things go wrong around it: the display server dies,
// the window manager asks it to close, signals arrive, input comes in a flood or from far
// off the window; and a long soak at full speed, watched for memory growth and leaks.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "program_fixture.h"

#include <X11/keysym.h>

namespace osmindel::window_testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class FaultTest : public ProgramTest {
 protected:
  // Holds the primary button down over the picture and moves left of it: k < 0, no pause.
  void DragLeftOfThePicture() {
    client_->MovePointerToClient(100, 100);
    client_->Button(1, true);
    client_->MovePointerToClient(-50, 100);
  }
};

// ---- The display goes away --------------------------------------------------------------

struct ServerLossRow {
  const char* name;
  bool no_pause;  // the loop turning flat out rather than resting in a pause
};

void PrintTo(const ServerLossRow& row, std::ostream* out) { *out << row.name; }

class ServerLossTest : public FaultTest, public ::testing::WithParamInterface<ServerLossRow> {};

TEST_P(ServerLossTest, ExitsWithStatusOneAndOneLineWithinASecond) {
  ASSERT_TRUE(WaitUntilRunning());
  if (GetParam().no_pause) DragLeftOfThePicture();
  std::this_thread::sleep_for(100ms);
  client_.reset();  // our own connection would die with the server
  server_.Kill();
  const std::optional<int> status = program_->Wait(1s);
  ASSERT_TRUE(status.has_value()) << "still running a second after the server died";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(program_->Stderr(), "osmindel: lost the connection to the display\n");
}

INSTANTIATE_TEST_SUITE_P(Loops, ServerLossTest,
                         ::testing::Values(ServerLossRow{"InAPause", false}, ServerLossRow{"WithNoPause", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Requests to end ----------------------------------------------------------------------

TEST_F(FaultTest, ACloseRequestFromTheWindowManagerEndsWithStatusZero) {
  ASSERT_TRUE(WaitUntilRunning());
  client_->SendCloseRequest();
  EXPECT_EQ(program_->Wait(2s), std::optional<int>(0));
  EXPECT_EQ(program_->Stderr(), "");
}

struct SignalRow {
  const char* name;
  int signal_number;
};

void PrintTo(const SignalRow& row, std::ostream* out) { *out << row.name; }

class SignalTest : public FaultTest, public ::testing::WithParamInterface<SignalRow> {};

TEST_P(SignalTest, EndsTheProgramAtOnce) {
  ASSERT_TRUE(WaitUntilRunning());  // in the loop, most likely inside a pause
  program_->Signal(GetParam().signal_number);
  EXPECT_EQ(program_->Wait(1s), std::optional<int>(128 + GetParam().signal_number));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::Values(SignalRow{"Term", SIGTERM}, SignalRow{"Int", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Input in a flood and from far away -------------------------------------------------

TEST_F(FaultTest, TenThousandKeyEventsInOnePauseAreHandledInTheNextYield) {
  // 5,000 keys typed, each a press and a release. The keypad's / * + set commands in
  // turn and the space bar switches the frame set, an odd number of times; the last key,
  // the keypad's -, runs the cycle backwards. If the yield after the pause handled them
  // all, the next turn shows two positions back in the other set, and then one back a turn.
  constexpr int kKeys = 5'000;
  const unsigned long kPattern[] = {XK_KP_Divide, XK_KP_Multiply, XK_KP_Add, XK_space};
  std::vector<unsigned long> keys;
  int spaces = 0;
  for (int i = 0; i < kKeys - 1; ++i) {
    keys.push_back(kPattern[i % 4]);
    spaces += keys.back() == XK_space;
  }
  keys.push_back(XK_KP_Subtract);
  ASSERT_EQ(spaces % 2, 1);

  ASSERT_TRUE(WaitUntilRunning());
  const int before = NextFrame();  // the start-up pace: a quarter second's pause begins
  ASSERT_GT(before, 0);
  const auto sent = Clock::now();
  client_->TypeKeysyms(keys);
  const std::vector<int> seen = WatchFrames(4, 3s);
  const auto first_after = Clock::now();
  ASSERT_EQ(seen.size(), 4u) << "the cycle stalled after the keys";
  const int set = 1 - SetOf(before);
  EXPECT_EQ(seen[0], before);
  EXPECT_EQ(seen[1], HolderAt(set, PositionOf(before) - 2));
  EXPECT_EQ(seen[2], HolderAt(set, PositionOf(before) - 3));
  EXPECT_EQ(seen[3], HolderAt(set, PositionOf(before) - 4));
  std::printf(
      "%d key events: three turns %lld ms after the burst\n", 2 * kKeys,
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(first_after - sent).count()));
  EXPECT_EQ(program_->Wait(0ms), std::nullopt);
}

TEST_F(FaultTest, ADragToTheScreensFarCornersKeepsTheLoopTurning) {
  ASSERT_TRUE(WaitUntilRunning());
  client_->MovePointerToClient(100, 100);
  client_->Button(1, true);
  // Every corner gives a finite pace (a short pause above and to the left, none below or to
  // the right): the frames keep changing. An infinite pace would stop them for good.
  const struct {
    const char* name;
    int x, y;
  } corners[] = {{"TopLeft", 0, 0}, {"TopRight", 1023, 0}, {"BottomRight", 1023, 767}, {"BottomLeft", 0, 767}};
  for (const auto& corner : corners) {
    client_->MovePointerTo(corner.x, corner.y);
    client_->Sync();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(WatchFrames(3, 3s).size(), 3u) << corner.name;
  }
  client_->Button(1, false);                                 // released far off the picture: not a click
  if (!NativeProgram()) client_->MovePointerToClient(0, 0);  // Wine: keys follow the pointer
  client_->TypeKeysym(XK_Escape);
  EXPECT_EQ(program_->Wait(2s), std::optional<int>(0));
  EXPECT_EQ(program_->Stderr(), "");
}

// ---- Soak -----------------------------------------------------------------------------------

// The program's own count of its turns with no pause, kept by the soak preload in a shared
// file.
class TurnsCounted {
 public:
  TurnsCounted() {
    char path[] = "/tmp/osmindel-turns-XXXXXX";
    fd_ = mkstemp(path);
    path_ = path;
    if (fd_ >= 0 && ftruncate(fd_, 4096) == 0) {
      void* at = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
      if (at != MAP_FAILED) count_ = static_cast<std::atomic<std::uint64_t>*>(at);
    }
  }
  ~TurnsCounted() {
    if (count_ != nullptr) munmap(count_, 4096);
    if (fd_ >= 0) close(fd_);
    unlink(path_.c_str());
  }
  bool ok() const { return count_ != nullptr; }
  const std::string& path() const { return path_; }
  std::uint64_t count() const { return count_->load(std::memory_order_relaxed); }

 private:
  int fd_ = -1;
  std::string path_;
  std::atomic<std::uint64_t>* count_ = nullptr;
};

struct SoakRow {
  const char* name;
  bool leak_sanitizer;
};

void PrintTo(const SoakRow& row, std::ostream* out) { *out << row.name; }

class SoakTest : public ::testing::TestWithParam<SoakRow> {};

long SoakTurns() {
  const char* given = std::getenv("OSMINDEL_SOAK_TURNS");
  return given != nullptr ? std::atol(given) : 1'000'000;
}

TEST_P(SoakTest, TurnsFlatOutWithoutGrowingOrLeaking) {
  const SoakRow& row = GetParam();
  const std::string lsan_runtime = OSMINDEL_LSAN_RUNTIME;
  if (row.leak_sanitizer && lsan_runtime.empty()) GTEST_SKIP() << "no LeakSanitizer runtime";
  const long turns = SoakTurns();
  const long warm_up = std::max(turns / 10, 5'000L);

  XvfbServer server;
  ASSERT_TRUE(server.ok());
  TurnsCounted shown;
  ASSERT_TRUE(shown.ok());
  const std::string suppressions = shown.path() + ".supp";
  std::ofstream(suppressions) << "";  // none: every allocation that outlives a turn is a leak
  std::vector<std::string> environment{"OSMINDEL_TURNS_FILE=" + shown.path()};
  if (row.leak_sanitizer) {
    environment.push_back("LD_PRELOAD=" + lsan_runtime + ":" + OSMINDEL_SOAK_PRELOAD);
    environment.push_back("LSAN_OPTIONS=suppressions=" + suppressions + ":print_suppressions=0");
  } else {
    environment.push_back(std::string("LD_PRELOAD=") + OSMINDEL_SOAK_PRELOAD);
  }
  Process program(ProgramCommand(), server.display(), environment);
  XClient client(server.display());
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(client.WaitForWindow(kCaption, 5s)) << program.Stderr();

  // Held over the picture and moved left of it: k < 0, so no pause at all.
  const auto deadline = Clock::now() + 2s;
  while (shown.count() < 3 && Clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_GE(shown.count(), 3u) << "the loop did not start";
  client.MovePointerToClient(100, 100);
  client.Button(1, true);
  client.MovePointerToClient(-50, 100);
  client.Sync();
  std::this_thread::sleep_for(100ms);
  const std::uint64_t start = shown.count();

  // Waits until `count` turns from the start, failing if the loop stops for five seconds.
  auto wait_for_turns = [&](long count) {
    std::uint64_t last = shown.count();
    auto moved = Clock::now();
    while (shown.count() - start < static_cast<std::uint64_t>(count)) {
      std::this_thread::sleep_for(20ms);
      if (shown.count() != last) {
        last = shown.count();
        moved = Clock::now();
      } else if (Clock::now() - moved > 5s) {
        return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(wait_for_turns(warm_up)) << "the loop stalled";
  const long rss_after_warm_up = ResidentKilobytes(program.pid());
  const auto soak_began = Clock::now();
  ASSERT_TRUE(wait_for_turns(turns)) << "the loop stalled";
  const long rss_at_end = ResidentKilobytes(program.pid());
  const double seconds = std::chrono::duration<double>(Clock::now() - soak_began).count();
  const std::uint64_t turned = shown.count() - start;

  client.Button(1, false);
  client.TypeKeysym(XK_Escape);
  const std::optional<int> status = program.Wait(5s);
  unlink(suppressions.c_str());
  std::printf("%s: %llu turns with no pause (%.0f a second); VmRSS %ld kB after %ld turns, %ld kB at the end\n",
              row.name, static_cast<unsigned long long>(turned), (turned - warm_up) / seconds, rss_after_warm_up,
              warm_up, rss_at_end);
  EXPECT_GT(rss_after_warm_up, 0);
  // Pages touched late for the first time may add a little; a leak of even a few bytes a
  // turn would add far more.
  EXPECT_LE(rss_at_end - rss_after_warm_up, 256) << "kB grown";
  EXPECT_EQ(status, std::optional<int>(0)) << "23: LeakSanitizer found a leak";
  EXPECT_EQ(program.Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Allocators, SoakTest,
                         ::testing::Values(SoakRow{"Plain", false}, SoakRow{"LeakSanitizer", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace osmindel::window_testing
