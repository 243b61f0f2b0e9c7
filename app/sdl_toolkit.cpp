#include "app/sdl_toolkit.h"

#include <SDL.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/icon.h"
#include "app/x11_window.h"

namespace osmindel {

namespace {

// Keeps SDL's queue to what the window's events are made of, so that a burst of input
// held through a long pause cannot fill it.
int KeepWindowEvents(void* /*unused*/, SDL_Event* event) {
  switch (event->type) {
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_QUIT:
      return 1;
    case SDL_KEYDOWN:
      return event->key.keysym.sym == SDLK_ESCAPE;
    case SDL_WINDOWEVENT:
      return event->window.event == SDL_WINDOWEVENT_FOCUS_GAINED ||
             event->window.event == SDL_WINDOWEVENT_EXPOSED ||
             event->window.event == SDL_WINDOWEVENT_CLOSE;
    case SDL_SYSWMEVENT:
      return x11::IsButtonEvent(*event);
    default:
      return 0;
  }
}

// Decodes the next UTF-8 character of `text`, advancing it; malformed bytes give -1.
long NextCodePoint(const unsigned char*& text) {
  const unsigned char lead = *text++;
  int extra = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
  if (extra < 0) return -1;
  long code = extra == 0 ? lead : lead & (0x3F >> extra);
  for (; extra > 0; --extra) {
    if ((*text & 0xC0) != 0x80) return -1;
    code = (code << 6) | (*text++ & 0x3F);
  }
  return code;
}

// MouseMove's button and shift arguments: 1 primary, 2 secondary, 4 middle; 1 shift,
// 2 control, 4 alt.
std::int16_t ButtonState(Uint32 buttons) {
  return static_cast<std::int16_t>(((buttons & SDL_BUTTON_LMASK) ? 1 : 0) |
                                   ((buttons & SDL_BUTTON_RMASK) ? 2 : 0) |
                                   ((buttons & SDL_BUTTON_MMASK) ? 4 : 0));
}

std::int16_t ShiftState(SDL_Keymod mods) {
  return static_cast<std::int16_t>(((mods & KMOD_SHIFT) ? 1 : 0) | ((mods & KMOD_CTRL) ? 2 : 0) |
                                   ((mods & KMOD_ALT) ? 4 : 0));
}

void Fill(SDL_Surface* surface, int scale, int x, int y, int w, int h, Uint8 grey) {
  SDL_Rect rect{x * scale, y * scale, w * scale, h * scale};
  SDL_FillRect(surface, &rect, SDL_MapRGB(surface->format, grey, grey, grey));
}

}  // namespace

void SdlToolkit::Fail(const char* what) {
  std::fprintf(stderr, "osmindel: %s: %s\n", what, SDL_GetError());
  std::exit(1);
}

SdlToolkit::SdlToolkit(std::vector<frames::BmpFile> bitmaps) : bitmaps_(std::move(bitmaps)) {
  // The X11 driver only: with no display SDL would otherwise fall back to an invisible
  // window. SIGINT and SIGTERM keep their default action of ending the process at once.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The light software path: the window's own framebuffer, no GPU context (about 40 ms and
  // 11 MB, against 150 ms and 98 MB for OpenGL). A small window leaves the desktop's
  // compositor on.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) Fail("cannot open the window");
  x11::ExitOnLostConnection();
  prctl(PR_SET_TIMERSLACK, 1UL);  // wake from the pacing pause on time, not up to 50 µs late

  window_ = SDL_CreateWindow(kCaption, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                             kClientWidth, kClientHeight, SDL_WINDOW_HIDDEN);
  if (window_ == nullptr) Fail("cannot open the window");
  // The sizes are fixed in twips: on a denser desktop everything grows by whole pixels.
  scale_ = x11::DesktopScale(window_);
  if (scale_ != 1) SDL_SetWindowSize(window_, kClientWidth * scale_, kClientHeight * scale_);
  surface_ = SDL_GetWindowSurface(window_);
  if (surface_ == nullptr) Fail("cannot open the window");

  pictures_.resize(bitmaps_.size());
  for (std::size_t i = 0; i < bitmaps_.size(); ++i) {
    pictures_[i].holder = static_cast<int>(i) + 1;
    pictures_[i].bitmap = &bitmaps_[i];
  }
  if (!bitmaps_.empty()) {
    // Every frame has the same two-entry palette (blue, green, red, 0): black, then white.
    const std::uint8_t* palette = bitmaps_.front().data() + frames::kBmpHeaderSize - 8;
    for (int entry = 0; entry < 2; ++entry)
      colours_[entry] = SDL_MapRGB(surface_->format, palette[4 * entry + 2], palette[4 * entry + 1],
                                   palette[4 * entry]);
    for (int byte = 0; byte < 256; ++byte)
      for (int bit = 0; bit < 8; ++bit) eight_pixels_[byte][bit] = colours_[(byte >> (7 - bit)) & 1];
    SetIcon(bitmaps_.front());
  }
  DrawBorder();

  std::string error;
  if (!x11::SetWindowManagerHints(window_, &error)) {
    SDL_SetError("%s", error.c_str());
    Fail("cannot open the window");
  }
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_SetEventFilter(KeepWindowEvents, nullptr);
  SDL_ShowWindow(window_);  // returns once the window is mapped
  if (SDL_UpdateWindowSurface(window_) != 0) Fail("cannot draw the window");
  x11::AskForInputFocus(window_);
}

SdlToolkit::~SdlToolkit() {
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_Quit();
}

void SdlToolkit::DrawBorder() {
  // A sunken edge two pixels wide: dark above and to the left, light below and to the
  // right. The bottom edge lies below the window, so it never shows.
  Fill(surface_, scale_, 0, 0, kClientWidth, kClientHeight, 255);
  Fill(surface_, scale_, 0, 0, kClientWidth - 1, 1, 128);
  Fill(surface_, scale_, 0, 0, 1, kClientHeight, 128);
  Fill(surface_, scale_, 1, 1, kClientWidth - 3, 1, 64);
  Fill(surface_, scale_, 1, 1, 1, kClientHeight - 1, 64);
  Fill(surface_, scale_, kClientWidth - 2, 1, 1, kClientHeight - 1, 192);
}

void SdlToolkit::SetIcon(const frames::BmpFile& first_frame) {
  const Icon icon = MakeIcon(first_frame);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, kIconSize, kIconSize, 32, SDL_PIXELFORMAT_ARGB8888);
  if (surface == nullptr) Fail("cannot make the window's icon");
  for (int y = 0; y < kIconSize; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(surface->pixels) + y * surface->pitch);
    for (int x = 0; x < kIconSize; ++x) row[x] = icon.pixels[y * kIconSize + x] ? 0xFFFFFFFFu : 0xFF000000u;
  }
  SDL_SetWindowIcon(window_, surface);
  SDL_FreeSurface(surface);
}

void SdlToolkit::RunUntilActivated(WindowEvents& events) {
  events_ = &events;
  pointer_.emplace(events, scale_);
  SDL_Event event;
  for (;;) {
    if (SDL_WaitEvent(&event) == 0) Fail("lost the window's events");
    Dispatch(event);
  }
}

const Picture* SdlToolkit::ImagePicture(int holder) { return &pictures_.at(holder - 1); }

void SdlToolkit::ShowPicture(const Picture* picture) {
  ExpandIntoWindow(*static_cast<const SdlPicture*>(picture)->bitmap);
  const SDL_Rect inner{kBorder * scale_, kBorder * scale_, kInnerWidth * scale_, kVisibleInnerRows * scale_};
  if (SDL_UpdateWindowSurfaceRects(window_, &inner, 1) != 0) Fail("cannot show a frame");
}

void SdlToolkit::ExpandIntoWindow(const frames::BmpFile& bitmap) {
  // Column 249 of a frame lies under the right border: only the 249 inner columns are
  // drawn. At a scale above 1 every frame pixel becomes a sharp block of scale × scale.
  const int bytes_per_pixel = surface_->format->BytesPerPixel;
  const int pitch = surface_->pitch;
  auto* inner = static_cast<std::uint8_t*>(surface_->pixels) + kBorder * scale_ * (pitch + bytes_per_pixel);
  constexpr int kWholeBytes = kInnerWidth / 8;
  for (int y = 0; y < kVisibleInnerRows; ++y) {
    const std::uint8_t* row =
        bitmap.data() + frames::kBmpHeaderSize + (frames::kFrameHeight - 1 - y) * frames::kBmpRowBytes;
    std::uint8_t* target = inner + y * scale_ * pitch;
    if (scale_ == 1 && bytes_per_pixel == 4) {
      for (int byte = 0; byte < kWholeBytes; ++byte) std::memcpy(target + 32 * byte, eight_pixels_[row[byte]], 32);
      std::memcpy(target + 32 * kWholeBytes, eight_pixels_[row[kWholeBytes]], 4 * (kInnerWidth % 8));
      continue;
    }
    for (int x = 0; x < kInnerWidth; ++x) {
      const std::uint32_t colour = colours_[(row[x / 8] >> (7 - x % 8)) & 1];
      for (int copy = 0; copy < scale_; ++copy)
        std::memcpy(target + (x * scale_ + copy) * bytes_per_pixel, &colour, bytes_per_pixel);
    }
    for (int copy = 1; copy < scale_; ++copy)
      std::memcpy(target + copy * pitch, target, static_cast<std::size_t>(kInnerWidth) * scale_ * bytes_per_pixel);
  }
}

void SdlToolkit::YieldToEvents() {
  // Reads what the display has sent so far, then handles exactly those events: input
  // that keeps arriving while they are handled waits for the next yield.
  SDL_PumpEvents();
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) Dispatch(event);
}

void SdlToolkit::Dispatch(const SDL_Event& event) {
  switch (event.type) {
    case SDL_TEXTINPUT:
      for (const auto* text = reinterpret_cast<const unsigned char*>(event.text.text); *text != 0;) {
        const long code = NextCodePoint(text);
        // A character code is 16 bits; wider characters are none of the command keys and
        // must not wrap onto one of them.
        if (code >= 0 && code <= INT16_MAX) events_->KeyPress(static_cast<std::int16_t>(code));
      }
      break;
    case SDL_KEYDOWN:  // Escape only: it types no text
      events_->KeyPress(27);
      break;
    case SDL_SYSWMEVENT:
      if (const auto button = x11::ButtonEventOf(event)) {
        if (button->press) {
          pointer_->Press(button->x, button->y, button->button, button->time);
        } else {
          pointer_->Release(button->x, button->y, button->button, button->buttons_still_held);
        }
      }
      break;
    case SDL_MOUSEMOTION:
      // SDL reports moves beyond the window only while it holds the pointer captured,
      // which it does from a press until the last release.
      pointer_->Motion(event.motion.x, event.motion.y, ButtonState(event.motion.state),
                       ShiftState(SDL_GetModState()));
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        if (SDL_UpdateWindowSurface(window_) != 0) Fail("cannot draw the window");
      } else if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        // Some window managers offer a close command whatever the hints say: it ends the
        // program as Escape does.
        ClearWindow();
        EndProcess();
      } else if (event.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && !activated_) {
        activated_ = true;  // later focus gains (after a click, a restore) are not Activate
        events_->Activate();
      }
      break;
    case SDL_QUIT:
      ClearWindow();
      EndProcess();
    default:
      break;
  }
}

void SdlToolkit::ClearWindow() {
  // Nothing is ever drawn on the window's own surface at run time, so there is nothing to
  // erase: Picture1's border and the frame on show stay.
}

void SdlToolkit::EndProcess() { _exit(0); }

std::int64_t SdlToolkit::NowNanos() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SdlToolkit::WaitUntil(std::int64_t deadline_nanos) {
  const timespec deadline{static_cast<time_t>(deadline_nanos / 1'000'000'000),
                          static_cast<long>(deadline_nanos % 1'000'000'000)};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

}  // namespace osmindel
