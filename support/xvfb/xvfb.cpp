#include "support/xvfb/xvfb.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "support/process/process.h"

namespace osmindel::test_support {

namespace {

using Clock = std::chrono::steady_clock;

// Display numbers :100 to :999: users' own servers and remote sessions take the low ones.
// Each starter begins at a place of its own, so that servers started together seldom
// try the same number.
constexpr int kLowest = 100, kCount = 900, kTries = 40;

std::string LockFile(int number) { return "/tmp/.X" + std::to_string(number) + "-lock"; }

// The pid in display `number`'s lock file, or -1.
pid_t LockHolder(int number) {
  std::ifstream lock(LockFile(number));
  long pid = -1;
  return lock >> pid ? static_cast<pid_t>(pid) : -1;
}

// Whether a live server holds display `number`.
bool Taken(int number) {
  const pid_t holder = LockHolder(number);
  return holder > 0 && (kill(holder, 0) == 0 || errno == EPERM);
}

}  // namespace

XvfbServer::XvfbServer(int width, int height, std::vector<std::string> extra_args, int depth) {
  std::vector<std::string> args{
      "Xvfb",      "-screen",
      "0",         std::to_string(width) + "x" + std::to_string(height) + "x" + std::to_string(depth),
      "-nolisten", "tcp",
      "-noreset"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  Start(args, "");
}

XephyrServer::XephyrServer(const std::string& parent, std::vector<std::string> args) : XvfbServer(NotStarted{}) {
  args.insert(args.begin(), {"Xephyr", "-nolisten", "tcp", "-noreset"});
  Start(args, parent);
}

void XvfbServer::Start(const std::vector<std::string>& args, const std::string& parent_display) {
  const int first = static_cast<int>((getpid() * 7919L + Clock::now().time_since_epoch().count() / 1000) % kCount);
  for (int i = 0, tried = 0; i < kCount && tried < kTries; ++i) {
    const int number = kLowest + (first + i) % kCount;
    if (Taken(number)) continue;
    ++tried;
    if (StartOn(number, args, parent_display)) return;
  }
}

bool XvfbServer::StartOn(int number, std::vector<std::string> args, const std::string& parent_display) {
  // The server names the display on this pipe once it is ready for clients.
  int fds[2];
  if (pipe(fds) != 0) return false;
  std::string display = std::to_string(number);
  display.insert(display.begin(), ':');
  args.insert(args.begin() + 1, {display, "-displayfd", std::to_string(fds[1])});
  pid_ = StartChild([&] {
    close(fds[0]);
    const int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, STDOUT_FILENO);
    dup2(devnull, STDERR_FILENO);
    if (!parent_display.empty()) setenv("DISPLAY", parent_display.c_str(), 1);
    std::vector<char*> argv = ArgvOf(args);
    execvp(argv[0], argv.data());
  });
  close(fds[1]);
  std::string named;
  pollfd waiting{fds[0], POLLIN, 0};
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline && poll(&waiting, 1, 100) >= 0) {
    char c;
    if ((waiting.revents & (POLLIN | POLLHUP)) == 0) continue;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    named += c;
  }
  close(fds[0]);
  if (named == std::to_string(number)) {
    number_ = number;
    display_ = display;
    return true;
  }
  EndChild(pid_);  // the number was taken after all (or the server did not come up)
  pid_ = -1;
  return false;
}

XvfbServer::~XvfbServer() {
  // Asked to end first, so that it removes its lock and socket itself.
  if (pid_ > 0 && kill(pid_, SIGTERM) == 0) {
    kill(pid_, SIGCONT);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < deadline && !EndedWith(pid_)) usleep(5000);
  }
  Kill();
}

void XvfbServer::Signal(int signal_number) {
  if (pid_ > 0) kill(pid_, signal_number);
}

void XvfbServer::Kill() {
  if (pid_ <= 0) return;
  const pid_t pid = pid_;
  EndChild(pid);
  pid_ = -1;
  // A killed server leaves its lock and socket: removed while they are still its own.
  if (LockHolder(number_) == pid) {
    unlink(("/tmp/.X11-unix/X" + std::to_string(number_)).c_str());
    unlink(LockFile(number_).c_str());
  }
}

}  // namespace osmindel::test_support
