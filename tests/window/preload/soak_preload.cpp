// Preloaded into the program by the soak test, never linked into it. It counts the frames
// the program shows (a new frame on show is sent as one shared-memory put per changed
// rectangle, the last of them asking for the server's completion; where the server shares
// no memory, each plain put counts) into a shared file
// that the test watches, and, when LeakSanitizer's runtime is preloaded as well, runs the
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
struct _XGC;
struct _XImage;

namespace {

std::atomic<std::uint64_t>* FramesShown() {
  static std::atomic<std::uint64_t>* const counter = []() -> std::atomic<std::uint64_t>* {
    const char* path = std::getenv("OSMINDEL_FRAMES_SHOWN_FILE");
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

extern "C" int XPutImage(_XDisplay* display, unsigned long drawable, _XGC* gc, _XImage* image, int src_x,
                         int src_y, int dest_x, int dest_y, unsigned int width, unsigned int height) {
  using Put = int (*)(_XDisplay*, unsigned long, _XGC*, _XImage*, int, int, int, int, unsigned int, unsigned int);
  static const auto real = reinterpret_cast<Put>(dlsym(RTLD_NEXT, "XPutImage"));
  if (std::atomic<std::uint64_t>* shown = FramesShown()) shown->fetch_add(1, std::memory_order_relaxed);
  return real(display, drawable, gc, image, src_x, src_y, dest_x, dest_y, width, height);
}

extern "C" int XShmPutImage(_XDisplay* display, unsigned long drawable, _XGC* gc, _XImage* image, int src_x,
                            int src_y, int dest_x, int dest_y, unsigned int width, unsigned int height,
                            int send_event) {
  using Put = int (*)(_XDisplay*, unsigned long, _XGC*, _XImage*, int, int, int, int, unsigned int, unsigned int, int);
  static const auto real = reinterpret_cast<Put>(dlsym(RTLD_NEXT, "XShmPutImage"));
  if (std::atomic<std::uint64_t>* shown = FramesShown(); shown != nullptr && send_event != 0)
    shown->fetch_add(1, std::memory_order_relaxed);
  return real(display, drawable, gc, image, src_x, src_y, dest_x, dest_y, width, height, send_event);
}

extern "C" [[noreturn]] void _exit(int status) {
  // The runtime's own report goes to stderr; a leak turns a clean exit into status 23.
  using LeakCheck = int (*)();
  if (const auto check = reinterpret_cast<LeakCheck>(dlsym(RTLD_DEFAULT, "__lsan_do_recoverable_leak_check")))
    if (check() != 0 && status == 0) status = 23;
  syscall(SYS_exit_group, status);
  __builtin_unreachable();
}
