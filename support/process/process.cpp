#include "support/process/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace osmindel::test_support {

namespace {

using Clock = std::chrono::steady_clock;

// The groups still to be killed, in a fixed table that a signal handler can walk.
constexpr int kMaxChildren = 256;
std::atomic<pid_t> g_children[kMaxChildren];

// /proc/<pid>/task/<pid>/children of this process: its children, the adopted orphans
// among them. Written before g_watching names this process, so a signal handler that
// reads it sees it whole.
char g_children_file[64];

// The process that the table, the file and the subreaper setting belong to. A fork keeps
// the first two but not the third, and is a different pid: until it watches for itself,
// its clean-up does nothing (else it would kill its parent's children, itself among them).
std::atomic<pid_t> g_watching{0};

// Kills every group still listed and every other child of this process (orphans taken
// back, see WatchOnce). Async-signal-safe: it runs from fatal signals' handlers too.
void KillEverything() {
  if (getpid() != g_watching.load()) return;
  for (std::atomic<pid_t>& slot : g_children) {
    const pid_t group = slot.exchange(0);
    if (group > 0) kill(-group, SIGKILL);
  }
  const int fd = open(g_children_file, O_RDONLY);
  if (fd < 0) return;
  char buffer[4096];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  close(fd);
  pid_t pid = 0;
  for (ssize_t i = 0; i < got; ++i) {
    if (buffer[i] >= '0' && buffer[i] <= '9') {
      pid = pid * 10 + (buffer[i] - '0');
    } else {
      if (pid > 0) kill(pid, SIGKILL);
      pid = 0;
    }
  }
}

void OnFatalSignal(int signal_number) {
  KillEverything();
  signal(signal_number, SIG_DFL);
  raise(signal_number);
}

// Once per process, a fork included: the clean-up at exit and on fatal signals, and the
// orphans of the children (a daemon that forks away, a bridge that reparents itself) made
// ours. The handlers, inherited by a fork, are installed only the first time.
void WatchOnce() {
  static std::mutex mutex;
  const std::lock_guard<std::mutex> lock(mutex);
  const pid_t self = getpid();
  const pid_t before = g_watching.load();
  if (before == self) return;
  for (std::atomic<pid_t>& slot : g_children) slot.store(0);  // a fork's copy holds its parent's groups
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::snprintf(g_children_file, sizeof g_children_file, "/proc/%d/task/%d/children", self, self);
  g_watching.store(self);
  if (before != 0) return;
  std::atexit(KillEverything);
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigaction(signal_number, &action, nullptr);
  }
}

void Remember(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_children) {
    pid_t empty = 0;
    if (slot.compare_exchange_strong(empty, pid)) return;
  }
}

// Reads what is there without blocking.
void Drain(int fd, std::string* into) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got <= 0) return;
    into->append(buffer, static_cast<std::size_t>(got));
  }
}

}  // namespace

pid_t StartChild(const std::function<void()>& in_child, bool own_session) {
  WatchOnce();
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    if (own_session) {
      setsid();
    } else {
      setpgid(0, 0);
    }
    prctl(PR_SET_PDEATHSIG, SIGKILL);     // the starter killed outright: this goes too
    if (getppid() != parent) _exit(127);  // it already has
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
      signal(signal_number, SIG_DFL);
    in_child();
    _exit(127);
  }
  if (pid > 0) {
    if (!own_session) setpgid(pid, pid);  // also here, so that the group exists before the fork returns
    Remember(pid);
  }
  return pid;
}

void ForgetChild(pid_t pid) {
  for (std::atomic<pid_t>& slot : g_children) {
    pid_t expected = pid;
    if (slot.compare_exchange_strong(expected, 0)) return;
  }
}

void EndChild(pid_t pid) {
  if (pid <= 0) return;
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);  // in case it left its group
  waitpid(pid, nullptr, 0);
  ForgetChild(pid);
}

std::optional<int> EndedWith(pid_t pid) {
  siginfo_t info{};
  if (pid <= 0 || waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid)
    return std::nullopt;
  return info.si_code == CLD_EXITED ? info.si_status : 128 + info.si_status;
}

std::vector<char*> ArgvOf(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

Process::Process(const std::vector<std::string>& argv_in, const std::optional<std::string>& display)
    : Process(argv_in, display, {}) {}

Process::Process(const std::vector<std::string>& argv_in, const std::optional<std::string>& display,
                 const std::vector<std::string>& environment) {
  int fds[2];
  if (pipe(fds) != 0) return;
  std::vector<std::string> args = argv_in;
  pid_ = StartChild([&] {
    close(fds[0]);
    dup2(fds[1], STDERR_FILENO);
    if (display && !display->empty()) {
      setenv("DISPLAY", display->c_str(), 1);
    } else {
      unsetenv("DISPLAY");
    }
    for (const std::string& entry : environment) {
      const std::size_t equals = entry.find('=');
      if (equals != std::string::npos) setenv(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1, 1);
    }
    std::vector<char*> argv = ArgvOf(args);
    execvp(argv[0], argv.data());
  });
  close(fds[1]);
  stderr_fd_ = fds[0];
  fcntl(stderr_fd_, F_SETFL, O_NONBLOCK);
}

Process::~Process() {
  if (pid_ > 0) {
    // Its group goes with it, ended or not: what it started must not outlive the test.
    EndChild(pid_);
  }
  if (stderr_fd_ >= 0) close(stderr_fd_);
}

std::optional<int> Process::Wait(std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!status_) {
    status_ = EndedWith(pid_);
    if (status_ || Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

std::string Process::Stderr() {
  if (stderr_fd_ >= 0) Drain(stderr_fd_, &stderr_);
  return stderr_;
}

void Process::Signal(int signal_number) {
  if (pid_ > 0 && !status_) kill(pid_, signal_number);
}

}  // namespace osmindel::test_support
