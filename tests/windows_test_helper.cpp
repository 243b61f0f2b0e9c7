// windows_test_helper.exe: what tests/windows_window_checks.sh needs done from inside
// Windows. Built in the Windows build, run under Wine.
//   post-move            posts three WM_MOUSEMOVE messages to a running osmindel.exe's
//                        picture at the pointer's own place, as Windows sends one for a
//                        pointer that has not moved; prints the place
//   detached EXE [ARG]   starts EXE with no console and no standard handles, as a shortcut
//                        does, waits for it and ends with its exit status
#include <cstdio>
#include <string>

#include "platform/win32/windows_api.h"

#include <shellapi.h>

namespace {

int Fail(const char* what) {
  std::fprintf(stderr, "windows_test_helper: %s (error %lu)\n", what, GetLastError());
  return 1;
}

int PostMove() {
  const HWND form = FindWindowW(L"osmindel", nullptr);
  const HWND picture = form != nullptr ? FindWindowExW(form, nullptr, L"OsmindelPicture", nullptr) : nullptr;
  if (picture == nullptr) return Fail("no osmindel window");
  POINT at;
  if (!GetCursorPos(&at) || !ScreenToClient(picture, &at)) return Fail("no pointer place");
  for (int i = 0; i < 3; ++i) {
    if (!PostMessageW(picture, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y))) return Fail("cannot post");
    Sleep(50);
  }
  std::printf("%ld %ld\n", at.x, at.y);
  return 0;
}

// The test's arguments hold no quotes: each is simply quoted.
int Detached(int count, wchar_t** words) {
  std::wstring line;
  for (int i = 0; i < count; ++i) line += (i != 0 ? L" \"" : L"\"") + std::wstring(words[i]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr, nullptr, &startup,
                      &process))
    return Fail("cannot start the program");
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  return static_cast<int>(status);
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  if (words != nullptr && count == 2 && std::wstring(words[1]) == L"post-move") return PostMove();
  if (words != nullptr && count >= 3 && std::wstring(words[1]) == L"detached") return Detached(count - 2, words + 2);
  std::fprintf(stderr, "usage: windows_test_helper post-move | detached EXE [ARG...]\n");
  return 2;
}
