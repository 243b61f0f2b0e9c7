// What a test starts ends with it, however the test ends: a test process (forked here)
// starts an Xvfb and a daemon that leaves its process group, then ends as a failing
// test may: an exit that runs no destructor (as Xlib's on a broken connection), an
// abort, or a kill from outside. Nothing it started may be left running.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "harness.h"

namespace osmindel::window_testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

enum class Ending { kExit, kAbort, kKilled };

struct EndingRow {
  const char* name;
  Ending ending;
  bool daemon_ends;  // a daemon that left its group ends too (not when the test is killed
                     // outright: nothing of it runs then, and the daemon is no child of it)
};

void PrintTo(const EndingRow& row, std::ostream* out) { *out << row.name; }

// The start time of `pid` in clock ticks, or "" once it has gone (or is a zombie).
std::string StartTime(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return "";
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::string field, state;
  fields >> state;
  if (state == "Z") return "";
  for (int i = 0; i < 19 && fields >> field; ++i) {
  }
  return field;  // field 22, starttime
}

// Whether `pid`, started at `start`, is gone within 3 s.
bool Gone(pid_t pid, const std::string& start) {
  const auto deadline = Clock::now() + 3s;
  while (Clock::now() < deadline) {
    if (StartTime(pid) != start) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

class CleanupTest : public ::testing::TestWithParam<EndingRow> {};

TEST_P(CleanupTest, NothingATestStartedOutlivesIt) {
  const EndingRow& row = GetParam();
  // The test process reports what it started, then ends once told to: after its
  // processes' start times are known here.
  int report[2], go[2];
  ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);  // none of what the test process starts holds them
  ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
  const pid_t test = fork();
  if (test == 0) {
    close(report[0]);
    close(go[1]);
    auto* server = new XvfbServer();  // never deleted: no destructor runs
    auto* daemon = new Process({"sh", "-c", "setsid sleep 300 & echo $! >&2"}, std::nullopt);
    daemon->Wait(5s);
    const std::string line = std::to_string(server->pid()) + " " + daemon->Stderr() + "\n";
    (void)!write(report[1], line.data(), line.size());
    close(report[1]);
    char told;
    (void)!read(go[0], &told, 1);
    if (row.ending == Ending::kExit) std::exit(1);
    if (row.ending == Ending::kAbort) std::abort();
    pause();
    _exit(0);
  }
  close(report[1]);
  close(go[0]);
  std::string line;
  char buffer[256];
  for (ssize_t got; line.find('\n') == std::string::npos && (got = read(report[0], buffer, sizeof buffer)) > 0;)
    line.append(buffer, static_cast<std::size_t>(got));
  close(report[0]);
  std::istringstream numbers(line);
  pid_t server = 0, daemon = 0;
  numbers >> server >> daemon;
  const std::string server_start = StartTime(server), daemon_start = StartTime(daemon);
  if (row.ending == Ending::kKilled) {
    kill(test, SIGKILL);
  } else {
    (void)!write(go[1], "x", 1);
  }
  close(go[1]);
  waitpid(test, nullptr, 0);
  ASSERT_GT(server, 0) << "the test process started no Xvfb";
  ASSERT_GT(daemon, 0) << "the test process started no daemon: " << line;
  ASSERT_NE(server_start, "");
  ASSERT_NE(daemon_start, "");
  EXPECT_TRUE(Gone(server, server_start)) << "its Xvfb is still running";
  if (row.daemon_ends) {
    EXPECT_TRUE(Gone(daemon, daemon_start)) << "its daemon is still running";
  } else {
    kill(daemon, SIGKILL);
  }
}

INSTANTIATE_TEST_SUITE_P(Endings, CleanupTest,
                         ::testing::Values(EndingRow{"ExitWithoutDestructors", Ending::kExit, true},
                                           EndingRow{"Abort", Ending::kAbort, true},
                                           EndingRow{"KilledOutright", Ending::kKilled, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace osmindel::window_testing
