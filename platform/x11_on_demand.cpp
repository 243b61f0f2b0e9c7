// The X11 libraries, loaded only when the program runs on X11: every X11 function the X11
// layer calls is a stub (made at build time) that jumps through this table.
#include "platform/x11_on_demand.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
const char* const kNames[] = {
#include "x11_names.inc"
};
constexpr std::size_t kCount = sizeof kNames / sizeof kNames[0];
// The libraries the X11 layer links (platform/x11/CMakeLists.txt), by their sonames.
const char* const kLibraries[] = {"libX11.so.6",       "libXext.so.6",   "libX11-xcb.so.1",
                                  "libxcb.so.1",       "libxcb-shm.so.0", "libXinerama.so.1",
                                  "libXrandr.so.2"};
}  // namespace

extern "C" {
__attribute__((visibility("hidden"))) void* osmindel_x11_slots[kCount];
}

namespace osmindel {

void LoadX11() {
  for (const char* library : kLibraries) {
    if (dlopen(library, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
      // A library that cannot be mapped is the address space running out.
      const char* why = dlerror();
      if (why != nullptr && (std::strstr(why, "failed to map segment") != nullptr ||
                             std::strstr(why, "Cannot allocate memory") != nullptr)) {
        std::fputs("osmindel: out of memory\n", stderr);
        std::exit(1);
      }
      std::fprintf(stderr, "osmindel: cannot open the window: cannot load %s\n", why != nullptr ? why : library);
      std::exit(1);
    }
  }
  // Looked up in the global scope, so that a preloaded library still comes first.
  for (std::size_t i = 0; i < kCount; ++i) {
    osmindel_x11_slots[i] = dlsym(RTLD_DEFAULT, kNames[i]);
    if (osmindel_x11_slots[i] == nullptr) {
      std::fprintf(stderr, "osmindel: cannot open the window: the X11 libraries lack %s\n", kNames[i]);
      std::exit(1);
    }
  }
}

}  // namespace osmindel
