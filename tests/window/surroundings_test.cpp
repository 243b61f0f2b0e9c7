// The program where users' set-ups differ: an input method's server that ends or restarts,
// an IPC namespace of its own, a display that never answers or stalls, little memory, a
// slow remote link, a window nobody can see, two monitors on one root, and output that
// cannot be written.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "program_fixture.h"

#include <X11/keysym.h>

namespace osmindel::window_testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

long long MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A fixture whose program is started by the test itself, with its own command and
// environment, on the fixture's Xvfb.
class LaunchTest : public ProgramTest {
 protected:
  void SetUp() override {}

  void Launch(const std::vector<std::string>& command, const std::vector<std::string>& environment = {},
              XvfbServer* server = nullptr) {
    XvfbServer& on = server != nullptr ? *server : server_;
    ASSERT_TRUE(on.ok()) << "the X server did not start";
    program_.emplace(command, on.display(), environment);
    client_.emplace(on.display());
    ASSERT_TRUE(client_->ok());
    ASSERT_TRUE(client_->WaitForWindow(kCaption, Milliseconds(5000))) << program_->Stderr();
  }

  // Whether the cycle turns forwards one frame at a time for `frames` frames after the
  // next (+ skips one frame extra on its first turn).
  bool TurnsOneAtATime(int frames) {
    const std::vector<int> seen = WatchFrames(static_cast<std::size_t>(frames) + 1, 3s);
    if (seen.size() != static_cast<std::size_t>(frames) + 1) return false;
    for (std::size_t i = 2; i < seen.size(); ++i)
      if (seen[i] != HolderAt(SetOf(seen[0]), PositionOf(seen[i - 1]) + 1)) return false;
    return true;
  }
};

// ---- An input method's server -----------------------------------------------------------

// ibus with its X input method bridge, in a D-Bus session of its own; ended as a whole.
class InputMethodServer {
 public:
  explicit InputMethodServer(const std::string& display) : display_(display) { Start(); }
  ~InputMethodServer() { Stop(); }

  bool Start() {
    session_ = test_support::StartChild(
        [&] {
          setenv("DISPLAY", display_.c_str(), 1);
          const int devnull = open("/dev/null", O_RDWR);
          dup2(devnull, STDOUT_FILENO);
          dup2(devnull, STDERR_FILENO);
          execlp("dbus-run-session", "dbus-run-session", "--", "ibus-daemon", "--xim", "--panel=disable", "-r",
                 static_cast<char*>(nullptr));
        },
        /*own_session=*/true);
    XClient watcher(display_);
    const auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline) {
      if (watcher.SelectionOwned("@server=ibus")) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // Ends every process of the session (the bridge leaves its parent, and the test adopts it).
  void Stop() {
    if (session_ <= 0) return;
    for (int signal_number : {SIGTERM, SIGKILL}) {
      for (pid_t pid : SessionProcesses()) kill(pid, signal_number);
      const auto deadline = Clock::now() + 2s;
      // The leader, once ended, stays unreaped until EndChild: its session's id stays its own.
      while (!SessionProcesses().empty() && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    }
    test_support::EndChild(session_);
    session_ = -1;
  }

 private:
  std::vector<pid_t> SessionProcesses() const {
    std::vector<pid_t> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (const dirent* entry = readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string line;
      std::getline(stat, line);
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream fields(line.substr(close + 2));
      std::string state;
      long parent = 0, group = 0, session = 0;
      fields >> state >> parent >> group >> session;
      if (session == session_ && state != "Z") found.push_back(pid);
    }
    closedir(proc);
    return found;
  }

  std::string display_;
  pid_t session_ = -1;
};

class InputMethodTest : public LaunchTest {
 protected:
  void SetUp() override {
    if (!NativeProgram()) GTEST_SKIP() << "an X input method is the X11 program's";
    ASSERT_TRUE(server_.ok());
    ibus_.emplace(server_.display());
    ASSERT_TRUE(client_.emplace(server_.display()).SelectionOwned("@server=ibus")) << "ibus did not start";
    Launch(ProgramCommand(), {"XMODIFIERS=@im=ibus", "LC_ALL=C.UTF-8"});
  }

  std::optional<InputMethodServer> ibus_;
};

TEST_F(InputMethodTest, KeysGoOnWorkingAcrossRestartsOfTheMethod) {
  // Each round: a key through the method, the method ended, keys through the plain
  // lookup, the method back, and keys through it once more.
  ASSERT_TRUE(WaitUntilRunning());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    client_->TypeKeysym(XK_asterisk);
    ASSERT_GT(SettledHolder(400ms), 0) << "* did not stop the cycle";
    ibus_->Stop();
    // Stopped, the program hears of the method's end at its next yield, up to a pause
    // later; a key typed before that may still go to the method that is gone.
    std::this_thread::sleep_for(500ms);
    client_->TypeKeysym(XK_plus);
    ASSERT_TRUE(TurnsOneAtATime(3)) << "+ did not run the cycle with the method gone";
    client_->TypeKeysym(XK_asterisk);
    ASSERT_GT(SettledHolder(400ms), 0);
    ASSERT_TRUE(ibus_->Start()) << "ibus did not come back";
    std::this_thread::sleep_for(500ms);  // the program takes the method again meanwhile
    client_->TypeKeysym(XK_plus);
    ASSERT_TRUE(TurnsOneAtATime(3)) << "+ did not run the cycle with the method back";
  }
  EXPECT_EQ(program_->Wait(0ms), std::nullopt) << program_->Stderr();
  EXPECT_EQ(program_->Stderr(), "");
}

TEST_F(InputMethodTest, AKeyTypedInAPauseActsOnTheNextTurn) {
  // At the start-up pace, - typed as a pause begins: the next frame already runs back
  // (two frames at once, as a new run's first turn does).
  ASSERT_TRUE(WaitUntilRunning());
  client_->TypeKeysym(XK_plus);  // the method opens with its first key, here
  ASSERT_TRUE(TurnsOneAtATime(2));
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int before = NextFrame();
    ASSERT_GT(before, 0);
    const auto typed = Clock::now();
    client_->TypeKeysym(XK_minus);
    const int next = NextFrame();
    const long long shown_after = MillisecondsSince(typed);
    std::printf("under ibus: - typed as a pause began, shown %lld ms later\n", shown_after);
    EXPECT_EQ(next, HolderAt(SetOf(before), PositionOf(before) - 2)) << "the key waited more than one turn";
    client_->TypeKeysym(XK_plus);
    ASSERT_TRUE(TurnsOneAtATime(2));
  }
  // Stopped, the loop sleeps until an event: each * steps one forward once the method
  // has passed the key back.
  client_->TypeKeysym(XK_asterisk);
  ASSERT_GT(SettledHolder(400ms), 0);
  for (int step = 0; step < 3; ++step) {
    const int before = Holder();
    const auto typed = Clock::now();
    client_->TypeKeysym(XK_asterisk);
    const int next = NextFrame();
    std::printf("under ibus, stopped: * stepped %lld ms after the key\n", MillisecondsSince(typed));
    EXPECT_EQ(next, HolderAt(SetOf(before), PositionOf(before) + 1));
  }
}

// ---- Shared memory across IPC namespaces -------------------------------------------------

struct NamespaceRow {
  const char* name;
  int open_files;  // the program's limit: 4 (with what it inherits closed) leaves no
                   // descriptor to pass its memory by
};

void PrintTo(const NamespaceRow& row, std::ostream* out) { *out << row.name; }

class NamespaceTest : public LaunchTest, public ::testing::WithParamInterface<NamespaceRow> {
 protected:
  void TearDown() override {
    if (foreign_ >= 0) shmctl(foreign_, IPC_RMID, nullptr);
  }
  int foreign_ = -1;
};

TEST_P(NamespaceTest, ASegmentOfTheServersNamespaceIsNeverShownForTheProgramsOwn) {
  if (!NativeProgram()) GTEST_SKIP() << "SysV shared memory is the X11 program's";
  if (geteuid() != 0) GTEST_SKIP() << "unshare --ipc needs root";
  // A segment of the server's namespace, grey bytes, whose id the program's own first
  // segment will have in its namespace.
  foreign_ = shmget(IPC_PRIVATE, 4 << 20, IPC_CREAT | 0600);
  ASSERT_GE(foreign_, 0);
  void* memory = shmat(foreign_, nullptr, 0);
  ASSERT_NE(memory, reinterpret_cast<void*>(-1));
  std::memset(memory, 0x77, 4 << 20);
  shmdt(memory);
  const std::vector<std::string> program = ProgramCommand();
  std::vector<std::string> command{
      "unshare", "--ipc", "sh", "-c",
      "echo " + std::to_string(foreign_) +
          " >/proc/sys/kernel/shm_next_id && exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- && ulimit -n " +
          std::to_string(GetParam().open_files) + " && exec \"$0\" \"$@\""};
  command.insert(command.end(), program.begin(), program.end());
  Launch(command);
  ASSERT_TRUE(WaitUntilRunning()) << "the picture shows no frame or does not change";
  EXPECT_TRUE(TurnsOneAtATime(3));
  EXPECT_EQ(program_->Stderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Memory, NamespaceTest,
                         ::testing::Values(NamespaceRow{"PassedAsADescriptor", 64}, NamespaceRow{"ASegmentChecked", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Displays that do not answer ---------------------------------------------------------

TEST(SilentDisplayTest, ADisplayThatNeverAnswersIsGivenUpWithOneLine) {
  if (!NativeProgram()) GTEST_SKIP() << "the X11 program's connection";
  // A socket that accepts connections (its backlog does) and says nothing, as a dead
  // tunnel's far end.
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  int number = 0;
  for (number = 60; number < 100; ++number) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
  }
  ASSERT_LT(number, 100);
  ASSERT_EQ(listen(listener, 8), 0);
  const std::string display = "127.0.0.1:" + std::to_string(number);
  Process program(ProgramCommand(), display);
  const std::optional<int> status = program.Wait(15s);
  close(listener);
  ASSERT_TRUE(status.has_value()) << "still waiting after 15 s";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(program.Stderr(), "osmindel: cannot open the window: the X display \"" + display + "\" does not answer\n");
}

TEST_F(LaunchTest, AServerThatStallsOnceTheWindowIsUpIsWaitedFor) {
  if (!NativeProgram()) GTEST_SKIP() << "the X11 program's connection";
  Launch(ProgramCommand());
  ASSERT_TRUE(WaitUntilRunning());
  server_.Signal(SIGSTOP);
  std::this_thread::sleep_for(7s);  // longer than a display is given to answer at start
  server_.Signal(SIGCONT);
  EXPECT_TRUE(TurnsOneAtATime(3));
  EXPECT_EQ(program_->Wait(0ms), std::nullopt) << program_->Stderr();
}

// ---- Little memory -------------------------------------------------------------------------

struct MemoryRow {
  const char* name;
  const char* limit;  // the ulimit option and value
  bool runs_out;      // too little for the frames and the window: it must end
};

void PrintTo(const MemoryRow& row, std::ostream* out) { *out << row.name; }

class MemoryTest : public ::testing::TestWithParam<MemoryRow> {};

TEST_P(MemoryTest, RunsOrSaysOutOfMemory) {
  // --scale 8 on a screen that takes it: the largest images. A limit either leaves room
  // enough (the window then comes up) or gives the one line and status 1; never a crash
  // or an abort.
  if (!NativeProgram()) GTEST_SKIP() << "ulimit applies to the X11 program";
  XvfbServer server(2100, 2350);
  ASSERT_TRUE(server.ok());
  const std::vector<std::string> program = ProgramCommand({"--scale", "8"});
  std::vector<std::string> command{"sh", "-c", std::string("ulimit ") + GetParam().limit + " && exec \"$0\" \"$@\""};
  command.insert(command.end(), program.begin(), program.end());
  Process running(command, server.display());
  const std::optional<int> status = running.Wait(2s);
  if (!GetParam().runs_out && !status.has_value()) {
    XClient client(server.display());
    EXPECT_TRUE(client.WaitForWindow(kCaption, 3s));
    EXPECT_EQ(running.Stderr(), "");
    return;
  }
  EXPECT_EQ(status, std::optional<int>(1));
  EXPECT_EQ(running.Stderr(), "osmindel: out of memory\n");
}

INSTANTIATE_TEST_SUITE_P(Limits, MemoryTest,
                         ::testing::Values(MemoryRow{"Data600K", "-d 600", true}, MemoryRow{"Data800K", "-d 800", true},
                                           MemoryRow{"Data2M", "-d 2000", false},
                                           MemoryRow{"AddressSpace9400K", "-v 9400", false},
                                           MemoryRow{"AddressSpace12M", "-v 12000", false},
                                           MemoryRow{"AddressSpace20M", "-v 20000", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- A slow remote link ------------------------------------------------------------------

// A TCP display that forwards to the fixture's Xvfb through its local socket at
// `bytes_per_second` each way, as a remote link would.
class SlowLink {
 public:
  SlowLink(const std::string& display, long bytes_per_second) : rate_(bytes_per_second) {
    target_ = "/tmp/.X11-unix/X" + display.substr(1);
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    for (number_ = 60; number_ < 100; ++number_) {
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(static_cast<std::uint16_t>(6000 + number_));
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
    }
    listen(listener_, 4);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~SlowLink() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    acceptor_.join();
    for (int fd : fds_) shutdown(fd, SHUT_RDWR);
    for (std::thread& pump : pumps_) pump.join();
    for (int fd : fds_) close(fd);
  }

  std::string display() const { return "127.0.0.1:" + std::to_string(number_); }

 private:
  void Accept() {
    while (!stop_) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      const int server = socket(AF_UNIX, SOCK_STREAM, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::strncpy(address.sun_path, target_.c_str(), sizeof address.sun_path - 1);
      if (connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(client);
        close(server);
        continue;
      }
      fds_.push_back(client);
      fds_.push_back(server);
      pumps_.emplace_back([this, client, server] { Pump(client, server); });
      pumps_.emplace_back([this, server, client] { Pump(server, client); });
    }
  }

  void Pump(int from, int to) {
    char buffer[1024];
    auto due = Clock::now();
    for (ssize_t got; (got = read(from, buffer, sizeof buffer)) > 0;) {
      due += std::chrono::microseconds(got * 1'000'000 / rate_);
      std::this_thread::sleep_until(due);
      if (due < Clock::now() - 50ms) due = Clock::now();  // an idle link has no credit
      for (ssize_t sent = 0; sent < got;) {
        const ssize_t wrote = write(to, buffer + sent, static_cast<std::size_t>(got - sent));
        if (wrote <= 0) return;
        sent += wrote;
      }
    }
    shutdown(to, SHUT_WR);
  }

  long rate_;
  std::string target_;
  int listener_ = -1;
  int number_ = 0;
  std::atomic<bool> stop_{false};
  std::thread acceptor_;
  std::vector<int> fds_;
  std::vector<std::thread> pumps_;
};

TEST_F(LaunchTest, ARemoteDisplayGetsOneBitAPixelAndAKeyWaitsForNoBacklog) {
  // A server without shared memory, as one on another machine is, behind a 1 MB/s link.
  if (!NativeProgram()) GTEST_SKIP() << "the X11 program's connection is measured";
  XvfbServer remote(1024, 768, {"-extension", "MIT-SHM"});
  ASSERT_TRUE(remote.ok());
  SlowLink link(remote.display(), 1'000'000);
  program_.emplace(ProgramCommand(), link.display());
  client_.emplace(remote.display());
  ASSERT_TRUE(client_->WaitForWindow(kCaption, 10s)) << program_->Stderr();
  ASSERT_TRUE(WaitUntilRunning());

  // Bytes per turn at the start-up pace, the first frame seen to the ninth.
  const int first = NextFrame();
  ASSERT_GT(first, 0);
  const long long written_before = WrittenBytes(program_->pid());
  const std::vector<int> seen = WatchFrames(9, 4s);
  const long long written = WrittenBytes(program_->pid()) - written_before;
  ASSERT_EQ(seen.size(), 9u);
  const long long per_frame = written / 8;
  std::printf("remote display: %lld bytes a changed frame\n", per_frame);
  EXPECT_LE(per_frame, 10'000);

  // Flat out, as fast as the link takes it; then * stops the cycle on the next turn.
  client_->MovePointerToClient(3, 3);
  std::this_thread::sleep_for(1s);
  const auto typed = Clock::now();
  client_->TypeKeysym(XK_asterisk);
  const int stopped = SettledHolder(300ms, 5s);
  const long long shown_after = MillisecondsSince(typed) - 300;
  std::printf("remote display through 1 MB/s: * shown %lld ms after the key\n", shown_after);
  EXPECT_GT(stopped, 0) << "the cycle did not stop";
  client_.reset();  // before their server goes
  program_.reset();
}

// ---- A window nobody can see ---------------------------------------------------------------

TEST_F(LaunchTest, NothingIsSentWhileTheWindowIsUnmappedAndTheFrameOnShowComesBack) {
  if (!NativeProgram()) GTEST_SKIP() << "the X11 program's connection is measured";
  Launch(ProgramCommand());
  ASSERT_TRUE(WaitUntilRunning());
  client_->UnmapWindow();
  std::this_thread::sleep_for(300ms);
  const long long before = WrittenBytes(program_->pid());
  std::this_thread::sleep_for(1200ms);  // five turns at the start-up pace
  const long long written = WrittenBytes(program_->pid()) - before;
  EXPECT_LT(written, 32) << "bytes sent while unmapped";
  client_->MapWindow();
  // The frame of the turn that is on now, not the last one sent, and on from there.
  EXPECT_TRUE(TurnsOneAtATime(3));
  EXPECT_EQ(program_->Wait(0ms), std::nullopt) << program_->Stderr();
}

// ---- Two monitors on one root ----------------------------------------------------------------

struct MonitorRow {
  const char* name;
  const char* first_head;   // the pointer starts in its middle
  const char* second_head;  // to the right of the first
  int width, x, y;          // the window's, on the root
  const char* notice;
};

void PrintTo(const MonitorRow& row, std::ostream* out) { *out << row.name; }

class MonitorTest : public ::testing::TestWithParam<MonitorRow> {};

TEST_P(MonitorTest, WithNoWindowManagerTheWindowIsCentredAndFittedOnThePointersMonitor) {
  // One root of two heads side by side, 1200 x 600 in all: --scale 2 (506 x 564) fits
  // the 800 x 600 head and the whole root, not the 400 x 300 head. (Xephyr's pointer
  // stays on its first head: the rows move the heads instead.)
  if (!NativeProgram()) GTEST_SKIP() << "placement with no window manager is the X11 program's";
  XvfbServer outer(1400, 800);
  ASSERT_TRUE(outer.ok());
  XephyrServer server(outer.display(),
                      {"+xinerama", "-screen", GetParam().first_head, "-screen", GetParam().second_head});
  ASSERT_TRUE(server.ok()) << "Xephyr did not start";
  XClient client(server.display());
  ASSERT_TRUE(client.ok());
  Process program(ProgramCommand({"--scale", "2"}), server.display());
  ASSERT_TRUE(client.WaitForWindow(kCaption, 5s)) << program.Stderr();
  int x = 0, y = 0;
  client.ClientToScreen(0, 0, &x, &y);
  EXPECT_EQ(client.ClientWidth(), GetParam().width);
  EXPECT_EQ(x, GetParam().x);
  EXPECT_EQ(y, GetParam().y);
  EXPECT_EQ(program.Stderr(), GetParam().notice);
}

INSTANTIATE_TEST_SUITE_P(
    Heads, MonitorTest,
    ::testing::Values(MonitorRow{"LargeHead", "800x600", "400x300", 506, (800 - 506) / 2, (600 - 564) / 2, ""},
                      MonitorRow{"SmallHead", "400x300", "800x600", 253, (400 - 253) / 2, (300 - 282) / 2,
                                 "osmindel: --scale 2 does not fit the screen; using --scale 1\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Output that cannot be written -----------------------------------------------------------

struct OutputRow {
  const char* name;
  const char* program;
  const char* option;
};

void PrintTo(const OutputRow& row, std::ostream* out) { *out << row.name; }

class FailingOutputTest : public ::testing::TestWithParam<OutputRow> {};

TEST_P(FailingOutputTest, AnAnswerThatCannotBeWrittenIsOneLineAndStatusOne) {
  if (!NativeProgram()) GTEST_SKIP() << "the native programs' output";
  const std::string program = std::string(GetParam().program) == "osmindel" ? OSMINDEL_EXE : OSMINDEL_FRAMES_EXE;
  Process running({"sh", "-c", "exec \"$0\" \"$1\" >/dev/full", program, GetParam().option}, std::nullopt);
  EXPECT_EQ(running.Wait(5s), std::optional<int>(1));
  EXPECT_EQ(running.Stderr(),
            std::string(GetParam().program) + ": cannot write to standard output: No space left on device\n");
}

INSTANTIATE_TEST_SUITE_P(Answers, FailingOutputTest,
                         ::testing::Values(OutputRow{"Help", "osmindel", "--help"},
                                           OutputRow{"Version", "osmindel", "--version"},
                                           OutputRow{"FramesHelp", "osmindel-frames", "--help"},
                                           OutputRow{"FramesVersion", "osmindel-frames", "--version"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace osmindel::window_testing
