// An X server of the caller's own, Xvfb (or Xephyr, a window on another server), on a
// display number well above those that users' own servers take (:100 and up), ended
// with its starter however that ends (support/process). The window tests, the package
// check and the benchmark start theirs here.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace osmindel::test_support {

class XvfbServer {
 public:
  // Starts Xvfb on a free display with one screen of `width` × `height` at `depth` bits;
  // extra_args are passed on (e.g. "-dpi", "192", or a second "-screen").
  explicit XvfbServer(int width = 1024, int height = 768, std::vector<std::string> extra_args = {}, int depth = 24);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& display() const { return display_; }  // ":N"
  bool ok() const { return !display_.empty(); }
  pid_t pid() const { return pid_; }
  void Kill();                     // SIGKILL, as a crash of the server would
  void Signal(int signal_number);  // SIGSTOP and SIGCONT: a server that stalls a while

 protected:
  struct NotStarted {};
  explicit XvfbServer(NotStarted) {}
  // Runs `args` (the server and its options) with DISPLAY set to `parent_display` if
  // given, on the first free display number it finds, and waits until it is ready.
  void Start(const std::vector<std::string>& args, const std::string& parent_display);

 private:
  // One try on display `number`: whether the server came up there.
  bool StartOn(int number, std::vector<std::string> args, const std::string& parent_display);

  pid_t pid_ = -1;
  int number_ = -1;
  std::string display_;
};

// Xephyr: a server that is a window on `parent`, with its own options, e.g. "+xinerama"
// and two "-screen" sizes for one root of two heads.
class XephyrServer : public XvfbServer {
 public:
  XephyrServer(const std::string& parent, std::vector<std::string> args);
};

}  // namespace osmindel::test_support
