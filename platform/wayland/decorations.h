// The window's title bar where the compositor draws none (no xdg-decoration, as on
// GNOME): libdecor, loaded with dlopen only then, so that the common case loads nothing
// of it. The Wayland toolkit asks for one when it makes its window and passes on what
// libdecor reports.
#pragma once

#include <cstdint>
#include <memory>

struct wl_display;
struct wl_surface;

namespace osmindel::wayland {

class Decorations {
 public:
  // What libdecor reports: a configure (the size it asks for, 0 where it leaves it to the
  // window, then the configure itself, after which the window draws and commits), the
  // window's activation, and a close request.
  struct Listener {
    virtual ~Listener() = default;
    virtual void SizeAsked(int width, int height) = 0;
    virtual void Configured(bool activated) = 0;
    virtual void CloseRequested() = 0;
    virtual void CommitRequested() = 0;
  };

  // libdecor around `surface`, or null where it cannot be loaded or refuses.
  static std::unique_ptr<Decorations> Create(wl_display* display, wl_surface* surface, const char* title,
                                             const char* app_id, Listener& listener);
  ~Decorations();

  // The content's one size, in surface units (min = max), and the size it is drawn at
  // (larger where the compositor asked for more).
  void SetSize(int width, int height, int content_width, int content_height);

  struct Library;
  // libdecor's callbacks (libdecor_configuration* as void*).
  void OnConfigure(void* configuration);
  void OnClose();
  void OnCommit();

 private:
  Decorations() = default;
  void Commit(void* configuration);

  const Library* library_ = nullptr;
  Listener* listener_ = nullptr;
  void* context_ = nullptr;  // libdecor*
  void* frame_ = nullptr;    // libdecor_frame*
  int width_ = 0, height_ = 0;
  bool configured_ = false;
  bool in_configure_ = false;
};

}  // namespace osmindel::wayland
