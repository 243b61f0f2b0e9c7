// Preloaded into the program by the soak test, never linked into it. It counts the turns
// the program makes with no pause, each of which reads the connection once, into a shared
// file that the test watches, and, when LeakSanitizer's runtime is preloaded as well, runs the
// leak check at _exit: the program ends only through _exit, which skips the check that the
// runtime would otherwise make at exit.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

struct _XDisplay;

namespace {

std::atomic<std::uint64_t>* TurnsCounted() {
  static std::atomic<std::uint64_t>* const counter = []() -> std::atomic<std::uint64_t>* {
    const char* path = std::getenv("OSMINDEL_TURNS_FILE");
    if (path == nullptr) return nullptr;
    const int fd = open(path, O_RDWR);
    if (fd < 0) return nullptr;
    void* at = mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return at == MAP_FAILED ? nullptr : static_cast<std::atomic<std::uint64_t>*>(at);
  }();
  return counter;
}

}  // namespace

// Each read of the connection: a turn with no pause makes exactly one (and a picture
// is presented only once a refresh, so puts would count far fewer).
extern "C" int XEventsQueued(_XDisplay* display, int mode) {
  using Queued = int (*)(_XDisplay*, int);
  static const auto real = reinterpret_cast<Queued>(dlsym(RTLD_NEXT, "XEventsQueued"));
  constexpr int kQueuedAfterReading = 1;
  if (std::atomic<std::uint64_t>* turns = TurnsCounted(); turns != nullptr && mode == kQueuedAfterReading)
    turns->fetch_add(1, std::memory_order_relaxed);
  return real(display, mode);
}

extern "C" [[noreturn]] void _exit(int status) {
  // The runtime's own report goes to stderr; a leak turns a clean exit into status 23.
  using LeakCheck = int (*)();
  if (const auto check = reinterpret_cast<LeakCheck>(dlsym(RTLD_DEFAULT, "__lsan_do_recoverable_leak_check")))
    if (check() != 0 && status == 0) status = 23;
  syscall(SYS_exit_group, status);
  __builtin_unreachable();
}
