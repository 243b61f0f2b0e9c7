#include "platform/win32/win32_toolkit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>

#include "app/pointer.h"

// Windows 10 (1607 and later): per-monitor density and the metrics that go with it.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0A00
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace osmindel {

namespace {

constexpr wchar_t kFormClass[] = L"Osmindel";
constexpr wchar_t kPictureClass[] = L"OsmindelPicture";
constexpr int kIconResource = 1;
constexpr DWORD kFormStyle = WS_CAPTION | WS_CLIPCHILDREN;  // no system menu, no boxes
constexpr DWORD kFormExStyle = 0;
// A message that nothing posts: looking for it finds the queue empty of it.
constexpr UINT kNeverPosted = WM_APP + 0x3FFF;


std::string Utf8(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(length) - 1);
  return out;
}

std::wstring Wide(const char* utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length > 0 ? length : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), length);
  out.resize(out.size() - 1);
  return out;
}

// The system's text for an error code, without its closing full stop and line break.
std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length != 0 && text != nullptr ? Utf8(text) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                              message.back() == '.'))
    message.pop_back();
  if (message.empty()) message = "error " + std::to_string(code);
  return message;
}

[[noreturn]] void Fail(const std::string& what, DWORD code = GetLastError()) {
  const std::string line = "osmindel: " + what + ": " + SystemMessage(code);
  ReportFailure(line.c_str(), 1);
}

bool WriteLine(HANDLE handle, const std::string& line) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(handle) == FILE_TYPE_UNKNOWN) return false;
  DWORD written = 0;
  return WriteFile(handle, line.data(), static_cast<DWORD>(line.size()), &written, nullptr) != 0 &&
         written == line.size();
}

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
LRESULT CALLBACK PictureProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace

void WriteText(const std::string& text, bool error) {
  if (text.empty()) return;
  // A program of the windows subsystem has standard handles only when it was given them;
  // started from a console, it can still write to that console.
  bool written = WriteLine(GetStdHandle(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), text);
  if (!written && AttachConsole(ATTACH_PARENT_PROCESS)) {
    const HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                       nullptr);
    written = WriteLine(console, text);
    if (console != INVALID_HANDLE_VALUE) CloseHandle(console);
  }
  if (!written) {
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0)),
                      L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
    while (!wide.empty() && (wide.back() == L'\0' || wide.back() == L'\n')) wide.pop_back();
    MessageBoxW(nullptr, wide.c_str(), L"Osmindel", MB_OK | MB_SETFOREGROUND | (error ? MB_ICONERROR : 0));
  }
}

void ReportFailure(const char* text, int status) {
  WriteText(std::string(text) + "\n", true);
  ExitProcess(static_cast<UINT>(status));
}

struct Win32Toolkit::Window {
  // A frame as its image holder keeps it: a bitmap in the screen's own format, made once.
  struct Win32Picture : Picture {
    HBITMAP bitmap = nullptr;
  };

  HINSTANCE instance = nullptr;
  HWND form = nullptr;
  HWND picture = nullptr;
  HDC memory_dc = nullptr;
  HBRUSH edge_brushes[4] = {};  // outer dark, inner dark, inner light, outer light
  HBRUSH white = nullptr;
  HANDLE timer = nullptr;
  LARGE_INTEGER frequency{};

  std::vector<frames::BmpFile> bitmaps;
  std::vector<Win32Picture> pictures;
  const Win32Picture* on_show = nullptr;
  int requested_scale = 0;
  int scale = 1;

  WindowEvents* events = nullptr;
  std::optional<PointerTranslator> pointer;
  // The system tells a double click from two clicks (CS_DBLCLKS, its double-click time and
  // rectangle). The translator gets a press clock that says the same: a plain press lies
  // far beyond the double-click time after the one before, a double click at the same time.
  std::uint32_t press_clock = 0;
  bool activated = false;

  void RegisterClasses();
  void CreateWindows();
  void FitToScale(const RECT* suggested);
  void MakePictures();
  void PaintEdge(HWND hwnd);
  void PaintPicture(HWND hwnd);
  LRESULT OnFormMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnPictureMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void OnButton(int button, bool down, bool double_click, WPARAM wparam, LPARAM lparam);
  void PumpUntilEmpty();
};

namespace {

Win32Toolkit::Window* g_window = nullptr;  // the one window; its procedures get no context

LRESULT CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return g_window->OnFormMessage(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK PictureProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
  return g_window->OnPictureMessage(hwnd, message, wparam, lparam);
}

// Client coordinates in a mouse message, signed: left of and above the window they are
// negative while the mouse is captured.
int MessageX(LPARAM lparam) { return static_cast<short>(LOWORD(lparam)); }
int MessageY(LPARAM lparam) { return static_cast<short>(HIWORD(lparam)); }

}  // namespace

void Win32Toolkit::Window::RegisterClasses() {
  const HICON icon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 0, 0,
                                                   LR_DEFAULTSIZE | LR_SHARED));
  const HICON small_icon = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                 GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  WNDCLASSEXW form_class{};
  form_class.cbSize = sizeof form_class;
  form_class.lpfnWndProc = FormProc;
  form_class.hInstance = instance;
  form_class.hIcon = icon;
  form_class.hIconSm = small_icon;
  form_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  form_class.lpszClassName = kFormClass;
  if (RegisterClassExW(&form_class) == 0) Fail("cannot open the window: cannot register its class");

  WNDCLASSEXW picture_class{};
  picture_class.cbSize = sizeof picture_class;
  picture_class.style = CS_DBLCLKS;
  picture_class.lpfnWndProc = PictureProc;
  picture_class.hInstance = instance;
  picture_class.hCursor = form_class.hCursor;
  picture_class.lpszClassName = kPictureClass;
  if (RegisterClassExW(&picture_class) == 0) Fail("cannot open the window: cannot register its class");
}

void Win32Toolkit::Window::CreateWindows() {
  // Made hidden at a provisional size: the monitor it lands on gives the density, and with
  // it the scale and the real size.
  form = CreateWindowExW(kFormExStyle, kFormClass, Wide(kCaption).c_str(), kFormStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                         kClientWidth, kClientHeight, nullptr, nullptr, instance, nullptr);
  if (form == nullptr) Fail("cannot open the window");
  picture = CreateWindowExW(WS_EX_CLIENTEDGE, kPictureClass, L"Picture1", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0,
                            0, kClientWidth, kPictureHeight, form, nullptr, instance, nullptr);
  if (picture == nullptr) Fail("cannot open the window: cannot create Picture1");
  FitToScale(nullptr);
}

void Win32Toolkit::Window::FitToScale(const RECT* suggested) {
  const UINT dpi = GetDpiForWindow(form);
  scale = requested_scale != 0 ? requested_scale : ScaleForDpi(dpi);
  RECT outer{0, 0, kClientWidth * scale, kClientHeight * scale};
  AdjustWindowRectExForDpi(&outer, kFormStyle, FALSE, kFormExStyle, dpi);
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  int x = 0, y = 0;
  if (suggested != nullptr) {
    x = suggested->left;
    y = suggested->top;
  } else {
    flags |= SWP_NOMOVE;
  }
  SetWindowPos(form, nullptr, x, y, outer.right - outer.left, outer.bottom - outer.top, flags);
  // The edge grows with the scale: a new size makes the system ask for the frame again.
  SetWindowPos(picture, nullptr, 0, 0, kClientWidth * scale, kPictureHeight * scale,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  if (events != nullptr) pointer.emplace(*events, scale);
}

void Win32Toolkit::Window::MakePictures() {
  // Each holder's BMP bytes after the file header are a packed DIB: the info header, the
  // two-colour palette, the rows. The screen's own DC turns each into a bitmap of its kind,
  // so showing a frame is a plain copy.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info;
  static_assert(sizeof info == frames::kBmpHeaderSize - sizeof(BITMAPFILEHEADER));
  const HDC screen = GetDC(nullptr);
  if (screen == nullptr) Fail("cannot open the window: cannot reach the screen");
  pictures.resize(bitmaps.size());
  for (std::size_t i = 0; i < bitmaps.size(); ++i) {
    const std::uint8_t* file = bitmaps[i].data();
    std::memcpy(&info, file + sizeof(BITMAPFILEHEADER), sizeof info);
    pictures[i].holder = static_cast<int>(i) + 1;
    pictures[i].bitmap = CreateDIBitmap(screen, &info.header, CBM_INIT, file + frames::kBmpHeaderSize,
                                        reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS);
    if (pictures[i].bitmap == nullptr) Fail("cannot open the window: cannot make the frame bitmaps");
  }
  memory_dc = CreateCompatibleDC(screen);
  ReleaseDC(nullptr, screen);
  if (memory_dc == nullptr) Fail("cannot open the window: cannot make the frame bitmaps");
  const std::uint8_t edge[4] = {kEdgeOuterDark, kEdgeInnerDark, kEdgeInnerLight, kEdgeOuterLight};
  for (int i = 0; i < 4; ++i) edge_brushes[i] = CreateSolidBrush(RGB(edge[i], edge[i], edge[i]));
  white = CreateSolidBrush(RGB(0xFF, 0xFF, 0xFF));
}

void Win32Toolkit::Window::PaintEdge(HWND hwnd) {
  // In window coordinates of Picture1, in picture pixels times the scale: the same edge as
  // the X11 window draws, whatever colours the system's theme would give a client edge.
  const HDC dc = GetWindowDC(hwnd);
  if (dc == nullptr) return;
  const int s = scale;
  for (const EdgeRect& e : EdgeRects()) {
    const int brush = e.grey == kEdgeOuterDark ? 0 : e.grey == kEdgeInnerDark ? 1 : e.grey == kEdgeInnerLight ? 2 : 3;
    const RECT r{e.x * s, e.y * s, (e.x + e.width) * s, (e.y + e.height) * s};
    FillRect(dc, &r, edge_brushes[brush]);
  }
  ReleaseDC(hwnd, dc);
}

void Win32Toolkit::Window::PaintPicture(HWND hwnd) {
  PAINTSTRUCT paint;
  const HDC dc = BeginPaint(hwnd, &paint);
  if (dc == nullptr) return;
  // Unscaled, at the inner area's top-left, clipped to it: column 249 lies under the edge.
  const int width = frames::kFrameWidth * scale, height = frames::kFrameHeight * scale;
  if (on_show != nullptr) {
    const HGDIOBJ previous = SelectObject(memory_dc, on_show->bitmap);
    if (scale == 1) {
      BitBlt(dc, 0, 0, width, height, memory_dc, 0, 0, SRCCOPY);
    } else {
      SetStretchBltMode(dc, COLORONCOLOR);  // each picture pixel a block of scale × scale
      StretchBlt(dc, 0, 0, width, height, memory_dc, 0, 0, frames::kFrameWidth, frames::kFrameHeight, SRCCOPY);
    }
    SelectObject(memory_dc, previous);
  }
  // What lies outside the frame, or everything before the first one: white. Below the
  // frame it is never on screen.
  RECT client;
  GetClientRect(hwnd, &client);
  const RECT below{0, on_show != nullptr ? height : 0, client.right, client.bottom};
  if (paint.rcPaint.bottom > below.top) FillRect(dc, &below, white);
  EndPaint(hwnd, &paint);
}

LRESULT Win32Toolkit::Window::OnFormMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) {
        SetFocus(picture);  // Picture1 holds the keyboard focus whenever the window is active
        // Activate runs the animation, which never returns: not from inside this message,
        // which may have been sent from the middle of showing the window, but from the
        // message loop, once this message has been handled.
        if (!activated) {
          activated = true;
          PostMessageW(hwnd, WM_NULL, 0, 0);
        }
      }
      return 0;
    case WM_SETFOCUS:
      SetFocus(picture);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // Picture1 covers the whole client area
    case WM_DPICHANGED:
      // The suggested rectangle's place, and the size of the scale for the new density.
      FitToScale(reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_CLOSE:
      // A close request (Alt+F4, the task bar) ends the program as Escape does. Clearing the
      // window erases nothing, and ending at once skips the system's slow teardown.
      ExitProcess(0);
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

void Win32Toolkit::Window::OnButton(int button, bool down, bool double_click, WPARAM wparam, LPARAM lparam) {
  if (!pointer) return;
  // Picture1's client area is the inner area; the translator counts from the window's
  // client area, which begins at the outer edge of Picture1's border.
  const int x = MessageX(lparam) + kBorder * scale, y = MessageY(lparam) + kBorder * scale;
  if (down) {
    // A press reaches Picture1's client area only over the inner area: it captures the
    // mouse, so that moves outside are reported until the last button goes up.
    SetCapture(picture);
    if (!double_click) press_clock += kDoubleClickMillis + 1;
    pointer->Press(x, y, button, press_clock);
  } else {
    const bool held = (wparam & (MK_LBUTTON | MK_MBUTTON | MK_RBUTTON)) != 0;
    pointer->Release(x, y, button, held);
    if (!held && GetCapture() == picture) ReleaseCapture();
  }
}

LRESULT Win32Toolkit::Window::OnPictureMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_NCCALCSIZE: {
      // The edge is two picture pixels wide at every scale.
      RECT* r = wparam ? &reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam)->rgrc[0] : reinterpret_cast<RECT*>(lparam);
      InflateRect(r, -kBorder * scale, -kBorder * scale);
      return 0;
    }
    case WM_NCPAINT:
      PaintEdge(hwnd);
      return 0;
    case WM_ERASEBKGND:
      return 1;  // WM_PAINT covers every pixel
    case WM_PAINT:
      PaintPicture(hwnd);
      return 0;
    case WM_CHAR:
      // One UTF-16 code unit per message; Escape types character 27.
      if (events != nullptr) events->KeyPress(static_cast<std::int16_t>(wparam));
      return 0;
    case WM_MOUSEMOVE:
      if (pointer) {
        const std::int16_t buttons =
            ButtonState(wparam & MK_LBUTTON, wparam & MK_RBUTTON, wparam & MK_MBUTTON);
        const std::int16_t shift = ShiftState(wparam & MK_SHIFT, wparam & MK_CONTROL, GetKeyState(VK_MENU) < 0);
        pointer->Motion(MessageX(lparam) + kBorder * scale, MessageY(lparam) + kBorder * scale, buttons, shift);
      }
      return 0;
    case WM_LBUTTONDOWN: OnButton(1, true, false, wparam, lparam); return 0;
    case WM_LBUTTONDBLCLK: OnButton(1, true, true, wparam, lparam); return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK: OnButton(2, true, false, wparam, lparam); return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK: OnButton(3, true, false, wparam, lparam); return 0;
    case WM_LBUTTONUP: OnButton(1, false, false, wparam, lparam); return 0;
    case WM_MBUTTONUP: OnButton(2, false, false, wparam, lparam); return 0;
    case WM_RBUTTONUP: OnButton(3, false, false, wparam, lparam); return 0;
    case WM_CAPTURECHANGED:
      // Taken away with a button still held (a switch to another program): the buttons are
      // up as far as the picture knows, and no click comes of it.
      if (reinterpret_cast<HWND>(lparam) != hwnd && pointer) {
        for (int button = 1; button <= 3; ++button) pointer->Release(-0x8000, -0x8000, button, false);
      }
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wparam, lparam);
  }
}

void Win32Toolkit::Window::PumpUntilEmpty() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

Win32Toolkit::Win32Toolkit(std::vector<frames::BmpFile> bitmaps, int scale) : window_(std::make_unique<Window>()) {
  Window& w = *window_;
  g_window = &w;
  w.bitmaps = std::move(bitmaps);
  w.requested_scale = scale;
  w.instance = GetModuleHandleW(nullptr);
  QueryPerformanceFrequency(&w.frequency);
  // Waits end within a millisecond, not at the next 15.6 ms tick of the system's clock.
  w.timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (w.timer == nullptr) {
    // Before Windows 10 1803 the flag is refused; the multimedia timer's period serves.
    if (const HMODULE winmm = LoadLibraryW(L"winmm.dll")) {
      using TimeBeginPeriod = UINT(WINAPI*)(UINT);
      if (const auto begin = reinterpret_cast<TimeBeginPeriod>(
              reinterpret_cast<void (*)()>(GetProcAddress(winmm, "timeBeginPeriod"))))
        begin(1);
    }
    w.timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
    if (w.timer == nullptr) Fail("cannot make the pacing timer");
  }

  w.RegisterClasses();
  w.CreateWindows();
  w.MakePictures();
  ShowWindow(w.form, SW_SHOWNORMAL);
  UpdateWindow(w.form);
}

Win32Toolkit::~Win32Toolkit() { g_window = nullptr; }

void Win32Toolkit::RunUntilActivated(WindowEvents& events) {
  Window& w = *window_;
  w.events = &events;
  w.pointer.emplace(events, w.scale);
  MSG msg;
  while (!w.activated) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) Fail("cannot read the window's messages");
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  events.Activate();
  ExitProcess(0);  // not reached: the animation ends the process itself
}

const Picture* Win32Toolkit::ImagePicture(int holder) { return &window_->pictures.at(holder - 1); }

void Win32Toolkit::ShowPicture(const Picture* picture) {
  Window& w = *window_;
  const auto* shown = static_cast<const Window::Win32Picture*>(picture);
  if (shown == w.on_show) return;  // already on screen: the system repaints it when needed
  w.on_show = shown;
  // Painted now, in WM_PAINT, and on screen before the pause, as the X11 window shows it: a
  // key typed during the pause then changes the very next frame. The system hands a
  // window's pixels on when a look at the queue finds nothing; a look for a message that is
  // never posted finds nothing and leaves the input queued for the yield.
  RECT frame{0, 0, frames::kFrameWidth * w.scale, frames::kFrameHeight * w.scale};
  InvalidateRect(w.picture, &frame, FALSE);
  UpdateWindow(w.picture);
  MSG none;
  PeekMessageW(&none, nullptr, kNeverPosted, kNeverPosted, PM_NOREMOVE);
}

void Win32Toolkit::YieldToEvents() { window_->PumpUntilEmpty(); }

void Win32Toolkit::WaitForEvent() {
  // Input already seen by an earlier look at the queue counts too (MWMO_INPUTAVAILABLE).
  MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
}

void Win32Toolkit::ClearWindow() {
  // Nothing is ever drawn on the window's own surface at run time, so there is nothing to
  // erase: Picture1's edge and the frame on show stay.
}

void Win32Toolkit::EndProcess() {
  // At once: destroying the window first would only add the system's teardown.
  ExitProcess(0);
}

std::int64_t Win32Toolkit::NowNanos() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const std::int64_t f = window_->frequency.QuadPart;
  // Whole seconds and the rest apart, so that the product cannot overflow.
  return now.QuadPart / f * 1'000'000'000 + now.QuadPart % f * 1'000'000'000 / f;
}

void Win32Toolkit::WaitUntil(std::int64_t deadline_nanos) {
  // The deadline is on the performance counter's clock; the timer waits the time left,
  // computed anew after an early wake.
  for (;;) {
    const std::int64_t left = deadline_nanos - NowNanos();
    if (left <= 0) return;
    LARGE_INTEGER due;
    due.QuadPart = -((left + 99) / 100);  // negative: relative, in units of 100 ns
    if (!SetWaitableTimer(window_->timer, &due, 0, nullptr, nullptr, FALSE)) Fail("cannot set the pacing timer");
    WaitForSingleObject(window_->timer, INFINITE);
  }
}

}  // namespace osmindel
