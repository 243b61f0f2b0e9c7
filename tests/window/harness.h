// Real-window tests: an Xvfb server of the test's own (support/xvfb), the program run on
// it as a child process (support/process), and an X client that reads the window's pixels
// and properties and sends real input through XTest. Xlib stays inside harness.cpp.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frames/frames.h"
#include "support/process/process.h"
#include "support/xvfb/xvfb.h"

namespace osmindel::window_testing {

using test_support::XephyrServer;
using test_support::XvfbServer;

// The command that starts the program under test, with `arguments` appended: the native
// program, or what OSMINDEL_PROGRAM names, a command and its arguments separated by ';'
// (the Windows program under Wine, say).
std::vector<std::string> ProgramCommand(const std::vector<std::string>& arguments = {});
// Whether the program under test is the native one (OSMINDEL_PROGRAM unset).
bool NativeProgram();

using test_support::Process;

struct WindowHints {
  int min_width = 0, min_height = 0, max_width = 0, max_height = 0;
  std::vector<long> motif;  // the five longs of _MOTIF_WM_HINTS, empty if unset
  std::string class_name, instance_name;
};

// An X client of its own on the server: finds the program's window, reads it, sends input.
class XClient {
 public:
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool ok() const { return display_ != nullptr; }
  // Waits for a mapped top-level window named `caption`; returns whether it came.
  bool WaitForWindow(const std::string& caption, std::chrono::milliseconds timeout);
  bool WindowExists();

  int ClientWidth();
  int ClientHeight();
  std::string Caption();
  WindowHints Hints();
  bool HasFocus();
  long IconSize();  // the number of values in _NET_WM_ICON, 0 if it has none

  // The client area's pixels as 0xRRGGBB, row by row, on any visual (the colour map's
  // 8-bit components).
  std::vector<std::uint32_t> ClientPixels();
  // A rectangle of the root window as 0xRRGGBB, row by row, on a true-colour screen (what
  // a compositor nested in the server shows, say).
  std::vector<std::uint32_t> ScreenPixels(int x, int y, int width, int height);
  // The screen position of the window's client pixel (x, y).
  void ClientToScreen(int x, int y, int* screen_x, int* screen_y);

  // Input through XTest, flushed at once.
  void TypeKeysym(unsigned long keysym);  // with Shift when the keysym needs it
  void KeyDown(unsigned long keysym, bool down);
  void MovePointerTo(int screen_x, int screen_y);
  void MovePointerToClient(int x, int y);
  void Button(int button, bool down);
  void Sync();

  // Many keys at once: each keysym pressed and released (with Shift when it needs it),
  // all sent with a single flush.
  void TypeKeysyms(const std::vector<unsigned long>& keysyms);
  // What a window manager sends when the user closes the window: WM_DELETE_WINDOW.
  void SendCloseRequest();
  // Destroys the program's window, as a misbehaving client may.
  void DestroyWindow();
  // Unmaps and maps the program's window from outside, as a pager may without a window
  // manager; WindowIsViewable reads its map state.
  void UnmapWindow();
  void MapWindow();
  bool WindowIsViewable();
  // Whether some client owns the selection `name` (an input method server's, say).
  bool SelectionOwned(const std::string& name);
  // Sets the root window's resources (RESOURCE_MANAGER), as desktops publish Xft.dpi.
  void PublishResources(const std::string& resources);

  // Window-manager matters. Waits until a window manager runs (_NET_SUPPORTING_WM_CHECK).
  bool WaitForWindowManager(std::chrono::milliseconds timeout);
  bool IsActiveWindow();           // the window manager's _NET_ACTIVE_WINDOW is the window
  std::string VisibleCaption();    // _NET_WM_VISIBLE_NAME, empty if the manager set none
  std::string ClassicCaption();    // WM_NAME
  void Iconify();                  // the standard request to the window manager
  void AskToActivate();            // _NET_ACTIVE_WINDOW from a pager, which also restores
  bool IsIconic();                 // WM_STATE says IconicState
  void AskWindowManagerToClose();  // _NET_CLOSE_WINDOW, as a pager or task bar sends it
  // Maps a top-level window of this client's own, which a window manager makes active.
  bool OpenOtherWindow(std::chrono::milliseconds timeout);

 private:
  void* display_ = nullptr;  // Display*
  unsigned long window_ = 0;
  unsigned long other_window_ = 0;  // OpenOtherWindow's
};

// The image holder (1..36) whose bitmap is on show at client (2, 2) in `pixels`, with
// column 249 hidden, or 0 if none matches pixel for pixel.
int HolderOnShow(const std::vector<std::uint32_t>& pixels);

// Pixels of the frame area that differ from holder's bitmap, and the first of them.
struct FrameDifference {
  int count = 0;
  int first_x = -1, first_y = -1;
};
FrameDifference CompareFrame(const std::vector<std::uint32_t>& pixels, int holder);
// The same against `bmp`, a bitmap of the program's frames.
FrameDifference CompareFrame(const std::vector<std::uint32_t>& pixels, const frames::BmpFile& bmp);

// The holder that `holder_on_show` reads (every `every`) once it has stayed for `quiet`; 0
// if none settles within `timeout`.
int SettledHolder(const std::function<int()>& holder_on_show, std::chrono::milliseconds quiet,
                  std::chrono::milliseconds timeout = std::chrono::seconds(3),
                  std::chrono::milliseconds every = std::chrono::milliseconds(30));

// VmRSS of a running process in kilobytes, or -1.
long ResidentKilobytes(pid_t pid);
// The bytes a running process has written so far (its sockets among them), or -1.
long long WrittenBytes(pid_t pid);

}  // namespace osmindel::window_testing
