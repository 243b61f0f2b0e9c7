/*
 * Reads a process's processor time from /proc and supplies the clocks, the deadline wait and the
 * median used with it. ProcessorTimeOf gives running totals, so a span is measured by taking it
 * before and after and subtracting, and += sums several spans. The X server's process is found by
 * connecting to its local socket and asking the kernel who is at the other end.
 */
#include "bench/processor_time.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace osmindel::bench {

ProcessorTime ProcessorTimeOf(int pid) {
  ProcessorTime time;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream stat(proc + "/stat");
  std::string line;
  std::getline(stat, line);
  // The process name may itself hold spaces and brackets, so the fields are counted from the last
  // bracket; what follows it starts at field 3.
  if (const std::size_t end_of_name = line.rfind(')'); end_of_name != std::string::npos) {
    std::istringstream fields(line.substr(end_of_name + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i == 14 || i == 15) ticks += std::stoll(field);  // utime, stime
    // At 100 ticks a second each tick is 10,000,000 ns.
    time.stat_ns = ticks * (1'000'000'000 / sysconf(_SC_CLK_TCK));
  }
  // With an error code, a process that is gone gives an empty range instead of an exception, and
  // run_ns stays 0.
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    long long ns = 0;
    if (schedstat >> ns) time.run_ns += ns;
  }
  return time;
}

ProcessorTime operator-(const ProcessorTime& a, const ProcessorTime& b) {
  return {a.stat_ns - b.stat_ns, a.run_ns - b.run_ns};
}

ProcessorTime& operator+=(ProcessorTime& a, const ProcessorTime& b) {
  a.stat_ns += b.stat_ns;
  a.run_ns += b.run_ns;
  return a;
}

namespace {

std::int64_t Nanos(clockid_t clock) {
  timespec now;
  clock_gettime(clock, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

std::int64_t OwnProcessorNanos() { return Nanos(CLOCK_PROCESS_CPUTIME_ID); }
std::int64_t MonotonicNanos() { return Nanos(CLOCK_MONOTONIC); }

long long Median(std::vector<std::int64_t> values) {
  if (values.empty()) return 0;
  // Only the middle element needs its place; of four values this takes the third smallest.
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

void SleepUntil(std::int64_t deadline) {
  const timespec until{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
  // The deadline is absolute, so starting again after a signal does not lengthen the wait.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

int PeerPid(int socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return 0;
  return peer.pid;
}

int XServerPid(const std::string& display) {
  int number = -1;
  // Both ":0" and ":0.0" give 0; a name with a host before the colon does not match.
  if (std::sscanf(display.c_str(), ":%d", &number) != 1 || number < 0) return 0;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%d", number);
  int pid = 0;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) pid = PeerPid(fd);
  close(fd);
  return pid;
}

}  // namespace osmindel::bench
