// Child processes of a test or of the benchmark (servers, compositors, browsers, the
// program under test) that end when their starter does, however it ends: each leads a
// process group of its own, killed as a whole when its owner goes, when the starter
// exits or dies of a signal, and (through the parent-death signal) when it is killed.
// The window tests, the Wayland tests, the package check and the benchmark use them.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace osmindel::test_support {

// Forks a child that runs `in_child` (after the fork; the child ends with status 127 if it
// returns) in a process group of its own (with `own_session`, in a session of its own,
// which also makes it a group). Its group is killed when the caller exits or dies, and
// processes that leave the group are taken back as the caller's orphans and killed then
// too. Returns the child's pid, or -1.
pid_t StartChild(const std::function<void()>& in_child, bool own_session = false);
// Kills child `pid` and every process of its group, and reaps it. A child is reaped only
// here, so that until then its pid, and so its group's id, cannot be another process's:
// the kill never reaches a stranger that took the number over.
void EndChild(pid_t pid);
// The status of child `pid` if it has ended (128 + signal for a signal), leaving it for
// EndChild to reap.
std::optional<int> EndedWith(pid_t pid);
// Takes `pid` off the list of groups to kill at exit (the caller has reaped it).
void ForgetChild(pid_t pid);

// argv as the null-terminated array that exec wants; `args` must outlive it.
std::vector<char*> ArgvOf(std::vector<std::string>& args);

// A child process whose stderr is collected; its whole group is killed when it goes.
class Process {
 public:
  // Runs `argv` with DISPLAY set to `display` (unset when it is empty).
  Process(const std::vector<std::string>& argv, const std::optional<std::string>& display);
  // The same with `environment` ("NAME=value" each) added to the inherited one.
  Process(const std::vector<std::string>& argv, const std::optional<std::string>& display,
          const std::vector<std::string>& environment);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status (128 + signal for a signal), or nullopt if still running after `timeout`.
  std::optional<int> Wait(std::chrono::milliseconds timeout);
  std::string Stderr();  // all it has written to stderr so far
  void Signal(int signal_number);

 private:
  pid_t pid_ = -1;
  int stderr_fd_ = -1;
  std::string stderr_;
  std::optional<int> status_;
};

}  // namespace osmindel::test_support
