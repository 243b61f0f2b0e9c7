#include "platform/win32/win32_toolkit.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/pointer.h"
#include "app/window_rules.h"
#include "platform/win32/frame_painter.h"
#include "platform/win32/keyboard.h"
#include "platform/win32/pointer_moves.h"
#include "platform/win32/report.h"
#include "platform/win32/windows_api.h"

#include <imm.h>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace osmindel::win32 {

namespace {

constexpr wchar_t kPictureClass[] = L"OsmindelPicture";
constexpr int kIconResource = 1;
constexpr DWORD kFormStyle = WS_CAPTION | WS_CLIPCHILDREN;  // no system menu, no boxes
constexpr DWORD kFormExStyle = 0;
// A message that nothing posts: looking for it finds the queue empty of it.
constexpr UINT kNeverPosted = WM_APP + 0x3FFF;

// The system hands a window's pixels on when a look at the queue finds nothing; a look for
// a message that is never posted finds nothing and leaves the input queued for the yield.
void HandPixelsOn() {
  MSG none;
  PeekMessageW(&none, nullptr, kNeverPosted, kNeverPosted, PM_NOREMOVE);
}

// Client coordinates in a mouse message, signed: left of and above the window they are
// negative while the mouse is captured.
int MessageX(LPARAM lparam) { return static_cast<short>(LOWORD(lparam)); }
int MessageY(LPARAM lparam) { return static_cast<short>(HIWORD(lparam)); }

// The timer that turns the loop while the system's modal loop moves the window.
constexpr UINT_PTR kMoveTimer = 1;
// How long a pause may hold up that modal loop: one of its timer's periods.
constexpr std::int64_t kMoveSliceNanos = 16'000'000;

}  // namespace

struct Win32Toolkit::Window {
  Window(Win32Toolkit& owner, std::vector<frames::BmpFile> bitmaps, int requested_scale)
      : owner(owner), painter(std::move(bitmaps)), requested_scale(requested_scale) {}

  Win32Toolkit& owner;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND form = nullptr;
  HWND picture = nullptr;
  HANDLE timer = nullptr;
  LARGE_INTEGER frequency{};
  FramePainter painter;
  Keyboard keyboard;
  const int requested_scale;
  int scale = 1;

  WindowEvents* events = nullptr;  // the program's, once known
  std::optional<PointerTranslator> pointer;
  PointerMoves moves;
  bool tracking_leave = false;  // WM_MOUSELEAVE comes when the pointer leaves Picture1
  // While the system moves the window (its modal loop runs inside DispatchMessageW), the
  // loop turns on a fiber of its own: the messages run on a second one, whose timer
  // messages in the modal loop hand the thread back to the loop.
  void* loop_fiber = nullptr;
  void* message_fiber = nullptr;
  bool moving = false;
  bool in_messages = false;  // the message fiber runs, the loop's waits for it
  // The system tells a double click from two clicks (CS_DBLCLKS, its double-click time and
  // rectangle). The translator gets a press clock that says the same: a plain press lies
  // far beyond the double-click time after the one before, a double click at the same time.
  std::uint32_t press_clock = 0;
  bool activation_seen = false;  // ends the message loop before the animation
  bool releasing_capture = false;
  std::int64_t refresh_period = 16'666'667;  // the monitor's
  std::int64_t last_shown = 0;

  void MakeTimer();
  void RegisterClasses();
  void CreateWindows();
  void FitToScale(const RECT* suggested);
  LRESULT OnFormMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT OnPictureMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  void OnButton(int button, bool down, bool double_click, WPARAM wparam, LPARAM lparam);
  void PumpUntilEmpty();
  void StartFibers();
  // From the loop's fiber: lets the messages run, until the queue is empty or, while the
  // window is moved, until the modal loop's next timer message.
  void RunMessages();
  static void CALLBACK MessageFiber(void* window);

  // Each window's procedure finds its Window in GWLP_USERDATA, put there from the
  // creation parameters; the few messages before WM_NCCREATE get the system's handling.
  template <LRESULT (Window::*Handler)(HWND, UINT, WPARAM, LPARAM)>
  static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (window == nullptr) return DefWindowProcW(hwnd, message, wparam, lparam);
    return (window->*Handler)(hwnd, message, wparam, lparam);
  }
};

void Win32Toolkit::Window::MakeTimer() {
  QueryPerformanceFrequency(&frequency);
  // Waits end within a millisecond, not at the next 15.6 ms tick of the system's clock.
  timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
  if (timer != nullptr) return;
  // Before Windows 10 1803 the flag is refused; the multimedia timer's period serves.
  // From the system folder only: a winmm.dll planted beside the program is never loaded.
  if (const HMODULE winmm = LoadLibraryExW(L"winmm.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) {
    using TimeBeginPeriod = UINT(WINAPI*)(UINT);
    if (const auto begin =
            reinterpret_cast<TimeBeginPeriod>(reinterpret_cast<void (*)()>(GetProcAddress(winmm, "timeBeginPeriod"))))
      begin(1);
  }
  timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  if (timer == nullptr) Fail("cannot make the pacing timer", GetLastError());
}

void Win32Toolkit::Window::RegisterClasses() {
  const HICON icon = static_cast<HICON>(
      LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  const HICON small_icon =
      static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconResource), IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  const std::wstring form_class_name = Wide(kAppId);
  WNDCLASSEXW form_class{};
  form_class.cbSize = sizeof form_class;
  form_class.lpfnWndProc = Procedure<&Window::OnFormMessage>;
  form_class.hInstance = instance;
  form_class.hIcon = icon;
  form_class.hIconSm = small_icon;
  form_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  form_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  form_class.lpszClassName = form_class_name.c_str();
  if (RegisterClassExW(&form_class) == 0) Fail("cannot open the window: cannot register its class", GetLastError());

  WNDCLASSEXW picture_class{};
  picture_class.cbSize = sizeof picture_class;
  picture_class.style = CS_DBLCLKS;
  picture_class.lpfnWndProc = Procedure<&Window::OnPictureMessage>;
  picture_class.hInstance = instance;
  picture_class.hCursor = form_class.hCursor;
  picture_class.hbrBackground = form_class.hbrBackground;
  picture_class.lpszClassName = kPictureClass;
  if (RegisterClassExW(&picture_class) == 0) Fail("cannot open the window: cannot register its class", GetLastError());
}

void Win32Toolkit::Window::CreateWindows() {
  // Made hidden at a provisional size: the monitor it lands on gives the density and the
  // work area, and with them the scale and the real size. Layered until its first picture
  // is painted (see the constructor).
  form = CreateWindowExW(kFormExStyle | WS_EX_LAYERED, Wide(kAppId).c_str(), Wide(kCaption).c_str(), kFormStyle,
                         CW_USEDEFAULT, CW_USEDEFAULT, kClientWidth, kClientHeight, nullptr, nullptr, instance, this);
  if (form == nullptr) Fail("cannot open the window", GetLastError());
  picture = CreateWindowExW(WS_EX_CLIENTEDGE, kPictureClass, L"Picture1", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0,
                            kClientWidth, kPictureHeight, form, nullptr, instance, this);
  if (picture == nullptr) Fail("cannot open the window: cannot create Picture1", GetLastError());
  // The keys are commands, never text: no input method's window comes up over the picture.
  ImmAssociateContextEx(picture, nullptr, 0);
  FitToScale(nullptr);
  if (requested_scale != 0) WriteText(ScaleNotice(requested_scale, scale), TextKind::kNotice);
}

void Win32Toolkit::Window::FitToScale(const RECT* suggested) {
  const UINT dpi = GetDpiForWindow(form);
  // The work area of the monitor the window is on (or, after a change of density, the
  // one the system suggests), with its device's name, and the frame and caption at that
  // density.
  MONITORINFOEXW monitor{};
  monitor.cbSize = sizeof monitor;
  const HMONITOR on = suggested != nullptr ? MonitorFromRect(suggested, MONITOR_DEFAULTTONEAREST)
                                           : MonitorFromWindow(form, MONITOR_DEFAULTTONEAREST);
  const bool monitor_known = GetMonitorInfoW(on, &monitor) != 0;
  const RECT& work = monitor.rcWork;
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&frame, kFormStyle, FALSE, kFormExStyle, dpi);
  const int wanted = requested_scale != 0 ? requested_scale : ScaleForDpi(dpi);
  scale = monitor_known ? FitScale(wanted, work.right - work.left, work.bottom - work.top, frame.right - frame.left,
                                   frame.bottom - frame.top)
                        : wanted;
  painter.SetScale(scale);
  const int width = kClientWidth * scale + (frame.right - frame.left);
  const int height = kClientHeight * scale + (frame.bottom - frame.top);
  RECT place;
  if (suggested != nullptr) {
    place = *suggested;
  } else {
    GetWindowRect(form, &place);
  }
  // Wholly inside the work area: the system's default place may leave a large window's
  // lower part off the screen.
  int x = place.left, y = place.top;
  if (monitor_known) {
    x = std::max(static_cast<int>(work.left), std::min(x, static_cast<int>(work.right) - width));
    y = std::max(static_cast<int>(work.top), std::min(y, static_cast<int>(work.bottom) - height));
  }
  SetWindowPos(form, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  // The monitor's refresh rate: 0 and 1 stand for the hardware's default.
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (monitor_known && EnumDisplaySettingsW(monitor.szDevice, ENUM_CURRENT_SETTINGS, &mode) &&
      mode.dmDisplayFrequency > 1)
    refresh_period = 1'000'000'000 / static_cast<std::int64_t>(mode.dmDisplayFrequency);
  // The edge grows with the scale: a new size makes the system ask for the frame again.
  SetWindowPos(picture, nullptr, 0, 0, kClientWidth * scale, kPictureHeight * scale,
               SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  InvalidateRect(picture, nullptr, FALSE);  // every pixel at the new scale
  // The translator keeps a held button and a double click's first press.
  if (pointer) pointer->SetScale(scale);
}

LRESULT Win32Toolkit::Window::OnFormMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ACTIVATE:
      if (LOWORD(wparam) != WA_INACTIVE) {
        SetFocus(picture);  // Picture1 holds the keyboard focus whenever the window is active
        // Activate runs the animation, which never returns: not from inside this message,
        // which may have been sent from the middle of showing the window, but from the
        // message loop, once this message has been handled. The posted message ends the
        // loop's wait; a later activation has no loop to end, and would only wake a sleep.
        if (!activation_seen) {
          activation_seen = true;
          PostMessageW(hwnd, WM_NULL, 0, 0);
        }
      }
      return 0;
    case WM_SETFOCUS: SetFocus(picture); return 0;
    case WM_ENTERSIZEMOVE: moving = SetTimer(hwnd, kMoveTimer, USER_TIMER_MINIMUM, nullptr) != 0; return 0;
    case WM_EXITSIZEMOVE:
      if (moving) KillTimer(hwnd, kMoveTimer);
      moving = false;
      return 0;
    case WM_TIMER:
      // Inside the modal move loop: the loop's turn.
      if (wparam == kMoveTimer && in_messages) SwitchToFiber(loop_fiber);
      return 0;
    case WM_GETDPISCALEDSIZE: {
      // The size for the new density is the scale's, not the old size stretched.
      const UINT dpi = static_cast<UINT>(wparam);
      RECT frame{0, 0, 0, 0};
      AdjustWindowRectExForDpi(&frame, kFormStyle, FALSE, kFormExStyle, dpi);
      const int wanted = requested_scale != 0 ? requested_scale : ScaleForDpi(dpi);
      auto* size = reinterpret_cast<SIZE*>(lparam);
      size->cx = kClientWidth * wanted + (frame.right - frame.left);
      size->cy = kClientHeight * wanted + (frame.bottom - frame.top);
      return TRUE;
    }
    case WM_DPICHANGED:
      // The suggested rectangle's place, and the size of the scale for the new density.
      FitToScale(reinterpret_cast<const RECT*>(lparam));
      return 0;
    case WM_CLOSE:
      // A close request (Alt+F4, the task bar).
      if (events != nullptr) events->CloseRequested();
      return 0;
    default: return DefWindowProcW(hwnd, message, wparam, lparam);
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
    if (!held && GetCapture() == picture) {
      releasing_capture = true;  // its WM_CAPTURECHANGED is no capture taken away
      ReleaseCapture();
      releasing_capture = false;
    }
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
    case WM_NCPAINT: painter.PaintEdge(hwnd); return 0;
    case WM_ERASEBKGND: return 1;  // WM_PAINT covers every pixel
    case WM_PAINT: painter.Paint(hwnd); return 0;
    case WM_MOUSEMOVE:
      if (!tracking_leave) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, hwnd, 0};
        tracking_leave = TrackMouseEvent(&track) != 0;
      }
      if (pointer && moves.IsMove(MessageX(lparam), MessageY(lparam))) {
        const std::int16_t buttons = ButtonState(wparam & MK_LBUTTON, wparam & MK_RBUTTON, wparam & MK_MBUTTON);
        const std::int16_t shift = ShiftState(wparam & MK_SHIFT, wparam & MK_CONTROL, GetKeyState(VK_MENU) < 0);
        pointer->Motion(MessageX(lparam) + kBorder * scale, MessageY(lparam) + kBorder * scale, buttons, shift);
      }
      return 0;
    case WM_MOUSELEAVE:
      tracking_leave = false;
      moves.Forget();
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
      if (reinterpret_cast<HWND>(lparam) != hwnd && pointer && !releasing_capture) {
        for (int button = 1; button <= 3; ++button) pointer->Release(-0x8000, -0x8000, button, false);
      }
      return 0;
    default: {
      const Keyboard::Result typed = keyboard.Translate(message, wparam, lparam);
      if (typed.code && events != nullptr) events->KeyPress(*typed.code);
      if (typed.handled) return 0;
      return DefWindowProcW(hwnd, message, wparam, lparam);
    }
  }
}

void Win32Toolkit::Window::PumpUntilEmpty() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

void CALLBACK Win32Toolkit::Window::MessageFiber(void* window) {
  auto* w = static_cast<Window*>(window);
  for (;;) {
    w->PumpUntilEmpty();
    SwitchToFiber(w->loop_fiber);
  }
}

void Win32Toolkit::Window::StartFibers() {
  loop_fiber = ConvertThreadToFiber(nullptr);
  if (loop_fiber == nullptr) Fail("cannot start the loop", GetLastError());
  message_fiber = CreateFiber(0, MessageFiber, this);
  if (message_fiber == nullptr) Fail("cannot start the loop", GetLastError());
}

void Win32Toolkit::Window::RunMessages() {
  in_messages = true;
  SwitchToFiber(message_fiber);
  in_messages = false;
}

Win32Toolkit::Win32Toolkit(std::vector<frames::BmpFile> bitmaps, int scale)
    : window_(std::make_unique<Window>(*this, std::move(bitmaps), scale)) {
  Window& w = *window_;
  w.MakeTimer();
  w.RegisterClasses();
  w.CreateWindows();
  // The window is never seen without its picture (white, edge and all). Under Wine its X
  // window has no background of its own and shows black until the first pixels arrive,
  // and showing it maps it at once while its activation (tens of milliseconds there) holds
  // up the first paint. A layered window without its attributes is shown and activated
  // but stays off the screen: it is painted so, and taking the style away puts it on the
  // screen with those pixels, handed on at once. A window that stops being layered wants
  // its frame recomputed and a repaint, as Windows documents it: painted once more.
  ShowWindow(w.form, SW_SHOWNORMAL);
  constexpr UINT kEverything = RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW;
  RedrawWindow(w.form, nullptr, nullptr, kEverything);
  SetWindowLongPtrW(w.form, GWL_EXSTYLE, kFormExStyle);
  HandPixelsOn();
  SetWindowPos(w.form, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  RedrawWindow(w.form, nullptr, nullptr, kEverything);
  HandPixelsOn();
}

Win32Toolkit::~Win32Toolkit() = default;

void Win32Toolkit::RunUntilActivated(WindowEvents& events) {
  Window& w = *window_;
  w.events = &events;
  w.pointer.emplace(events, w.scale);
  MSG msg;
  while (!w.activation_seen) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) Fail("cannot read the window's messages", GetLastError());
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  w.StartFibers();
  events.Activate();
  Win32Toolkit::EndProcess();  // not reached: the animation ends the process itself
}

const Picture* Win32Toolkit::ImagePicture(int holder) { return window_->painter.Holder(holder); }

void Win32Toolkit::ShowPicture(const Picture* picture) {
  Window& w = *window_;
  // Only where the frame differs from the one on show is painted; an unchanged picture is
  // repainted by the system when uncovered.
  w.last_shown = NowNanos();
  if (!w.painter.Show(w.picture, picture)) return;
  // Painted now, in WM_PAINT, and on screen before the pause, as the X11 window shows it: a
  // key typed during the pause then changes the very next frame.
  UpdateWindow(w.picture);
  HandPixelsOn();
}

std::int64_t Win32Toolkit::NextRefresh() { return window_->last_shown + window_->refresh_period; }

void Win32Toolkit::TakeEvents() {
  // While the window is moved, the modal loop has the messages: they run until its next
  // timer message.
  window_->RunMessages();
}

bool Win32Toolkit::Sleep(std::int64_t wake) {
  Window& w = *window_;
  // While the window is moved, the modal loop runs in the sleep but for its last slice,
  // and each of its timer messages ends it.
  if (w.moving && wake - NowNanos() > kMoveSliceNanos) {
    w.RunMessages();
    return false;
  }
  // Input already seen by an earlier look at the queue counts too (MWMO_INPUTAVAILABLE).
  if (wake == kNever) {
    if (MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_FAILED)
      Fail("cannot wait for the window's messages", GetLastError());
    return false;
  }
  // The wake is on the performance counter's clock; the timer waits the time left.
  const std::int64_t left = wake - NowNanos();
  if (left <= 0) return true;
  LARGE_INTEGER due;
  due.QuadPart = -((left + 99) / 100);  // negative: relative, in units of 100 ns
  if (!SetWaitableTimer(w.timer, &due, 0, nullptr, nullptr, FALSE)) Fail("cannot set the pacing timer", GetLastError());
  const DWORD woke = MsgWaitForMultipleObjectsEx(1, &w.timer, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  if (woke == WAIT_FAILED) Fail("cannot wait for the pacing timer", GetLastError());
  return woke == WAIT_OBJECT_0;
}

void Win32Toolkit::ClearWindow() {
  // Nothing is ever drawn on the window's own surface at run time, so there is nothing to
  // erase: Picture1's edge and the frame on show stay.
}

void Win32Toolkit::EndProcess() {
  // At once: destroying the window first would only add the system's teardown.
  ExitProcess(0);
  std::abort();  // not reached; not every SDK declares ExitProcess as not returning
}

std::int64_t Win32Toolkit::NowNanos() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const std::int64_t f = window_->frequency.QuadPart;
  // Whole seconds and the rest apart, so that the product cannot overflow.
  return now.QuadPart / f * 1'000'000'000 + now.QuadPart % f * 1'000'000'000 / f;
}

}  // namespace osmindel::win32
