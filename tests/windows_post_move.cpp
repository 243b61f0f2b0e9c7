// windows_post_move.exe: posts three WM_MOUSEMOVE messages to the picture of a running
// osmindel.exe at the pointer's own place, as Windows sends one for a pointer that has not
// moved. Built in the Windows build for tests/windows_window_checks.sh; prints the place.
#include <cstdio>

#include "platform/win32/windows_api.h"

int main() {
  const HWND form = FindWindowW(L"osmindel", nullptr);
  const HWND picture = form != nullptr ? FindWindowExW(form, nullptr, L"OsmindelPicture", nullptr) : nullptr;
  if (picture == nullptr) {
    std::fprintf(stderr, "windows_post_move: no osmindel window\n");
    return 1;
  }
  POINT at;
  if (!GetCursorPos(&at) || !ScreenToClient(picture, &at)) {
    std::fprintf(stderr, "windows_post_move: no pointer place (error %lu)\n", GetLastError());
    return 1;
  }
  for (int i = 0; i < 3; ++i) {
    if (!PostMessageW(picture, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y))) {
      std::fprintf(stderr, "windows_post_move: cannot post (error %lu)\n", GetLastError());
      return 1;
    }
    Sleep(50);
  }
  std::printf("%ld %ld\n", at.x, at.y);
  return 0;
}
