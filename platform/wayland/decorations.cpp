#include "platform/wayland/decorations.h"

#include <dlfcn.h>

#include <type_traits>

#include <libdecor.h>

namespace osmindel::wayland {

// libdecor's functions this window calls, looked up once it is loaded.
struct Decorations::Library {
  decltype(&libdecor_new) new_context;
  decltype(&libdecor_unref) unref;
  decltype(&libdecor_decorate) decorate;
  decltype(&libdecor_frame_unref) frame_unref;
  decltype(&libdecor_frame_set_title) set_title;
  decltype(&libdecor_frame_set_app_id) set_app_id;
  decltype(&libdecor_frame_set_min_content_size) set_min;
  decltype(&libdecor_frame_set_max_content_size) set_max;
  decltype(&libdecor_frame_unset_capabilities) unset_capabilities;
  decltype(&libdecor_frame_map) map;
  decltype(&libdecor_frame_commit) commit;
  decltype(&libdecor_state_new) state_new;
  decltype(&libdecor_state_free) state_free;
  decltype(&libdecor_configuration_get_window_state) window_state;
  decltype(&libdecor_configuration_get_content_size) content_size;
};

namespace {

const Decorations::Library* Load() {
  static const Decorations::Library* const library = []() -> const Decorations::Library* {
    void* handle = dlopen("libdecor-0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) return nullptr;
    static Decorations::Library l;
    bool complete = true;
    auto find = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(handle, name));
      complete = complete && slot != nullptr;
    };
    find(l.new_context, "libdecor_new");
    find(l.unref, "libdecor_unref");
    find(l.decorate, "libdecor_decorate");
    find(l.frame_unref, "libdecor_frame_unref");
    find(l.set_title, "libdecor_frame_set_title");
    find(l.set_app_id, "libdecor_frame_set_app_id");
    find(l.set_min, "libdecor_frame_set_min_content_size");
    find(l.set_max, "libdecor_frame_set_max_content_size");
    find(l.unset_capabilities, "libdecor_frame_unset_capabilities");
    find(l.map, "libdecor_frame_map");
    find(l.commit, "libdecor_frame_commit");
    find(l.state_new, "libdecor_state_new");
    find(l.state_free, "libdecor_state_free");
    find(l.window_state, "libdecor_configuration_get_window_state");
    find(l.content_size, "libdecor_configuration_get_content_size");
    return complete ? &l : nullptr;
  }();
  return library;
}

void OnError(libdecor*, libdecor_error, const char*) {
  // The window goes on without a title bar.
}
libdecor_interface kInterface = {OnError, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}};

}  // namespace

// The frame's callbacks, with the Decorations as their data.
struct FrameCallbacks {
  static void Configure(libdecor_frame*, libdecor_configuration* configuration, void* data) {
    auto* d = static_cast<Decorations*>(data);
    d->OnConfigure(configuration);
  }
  static void Close(libdecor_frame*, void* data) { static_cast<Decorations*>(data)->OnClose(); }
  static void Commit(libdecor_frame*, void* data) { static_cast<Decorations*>(data)->OnCommit(); }
  static void DismissPopup(libdecor_frame*, const char*, void*) {}
};

namespace {
libdecor_frame_interface kFrameInterface = {FrameCallbacks::Configure,
                                            FrameCallbacks::Close,
                                            FrameCallbacks::Commit,
                                            FrameCallbacks::DismissPopup,
                                            {},
                                            {},
                                            {},
                                            {},
                                            {},
                                            {},
                                            {},
                                            {},
                                            {},
                                            {}};
}  // namespace

std::unique_ptr<Decorations> Decorations::Create(wl_display* display, wl_surface* surface, const char* title,
                                                 const char* app_id, Listener& listener) {
  const Library* library = Load();
  if (library == nullptr) return nullptr;
  std::unique_ptr<Decorations> d(new Decorations);
  d->library_ = library;
  d->listener_ = &listener;
  libdecor* context = library->new_context(display, &kInterface);
  if (context == nullptr) return nullptr;
  d->context_ = context;
  libdecor_frame* frame = library->decorate(context, surface, &kFrameInterface, d.get());
  if (frame == nullptr) return nullptr;
  d->frame_ = frame;
  library->set_title(frame, title);
  library->set_app_id(frame, app_id);
  // One size, no full screen: the title bar offers moving, minimising and closing.
  library->unset_capabilities(frame,
                              static_cast<libdecor_capabilities>(LIBDECOR_ACTION_RESIZE | LIBDECOR_ACTION_FULLSCREEN));
  library->map(frame);
  return d;
}

Decorations::~Decorations() {
  // The frame goes first, since it was made from the context; either is null when Create gave up
  // before making it.
  if (frame_ != nullptr) library_->frame_unref(static_cast<libdecor_frame*>(frame_));
  if (context_ != nullptr) library_->unref(static_cast<libdecor*>(context_));
}

void Decorations::SetSize(int width, int height, int content_width, int content_height) {
  width_ = content_width;
  height_ = content_height;
  auto* frame = static_cast<libdecor_frame*>(frame_);
  library_->set_min(frame, width, height);
  library_->set_max(frame, width, height);
  if (configured_ && !in_configure_) Commit(nullptr);  // a configure commits its own
}

void Decorations::Commit(void* configuration) {
  // Zero until SetSize has given a size.
  if (width_ == 0) return;
  libdecor_state* state = library_->state_new(width_, height_);
  library_->commit(static_cast<libdecor_frame*>(frame_), state, static_cast<libdecor_configuration*>(configuration));
  library_->state_free(state);
}

void Decorations::OnConfigure(void* configuration) {
  auto* c = static_cast<libdecor_configuration*>(configuration);
  libdecor_window_state state = LIBDECOR_WINDOW_STATE_NONE;
  const bool known = library_->window_state(c, &state);
  // The window keeps its one size; a maximised, full-screen or tiled one takes the size
  // asked for (a kiosk's), white beyond the picture. A floating one ignores it.
  constexpr auto kConstrained = LIBDECOR_WINDOW_STATE_MAXIMIZED | LIBDECOR_WINDOW_STATE_FULLSCREEN |
                                LIBDECOR_WINDOW_STATE_TILED_LEFT | LIBDECOR_WINDOW_STATE_TILED_RIGHT |
                                LIBDECOR_WINDOW_STATE_TILED_TOP | LIBDECOR_WINDOW_STATE_TILED_BOTTOM;
  int width = 0, height = 0;
  if (!known || (state & kConstrained) == 0 ||
      !library_->content_size(c, static_cast<libdecor_frame*>(frame_), &width, &height))
    width = height = 0;
  in_configure_ = true;
  listener_->SizeAsked(width, height);
  in_configure_ = false;
  configured_ = true;
  Commit(configuration);
  listener_->Configured(known && (state & LIBDECOR_WINDOW_STATE_ACTIVE) != 0);
}

void Decorations::OnClose() { listener_->CloseRequested(); }
void Decorations::OnCommit() { listener_->CommitRequested(); }

}  // namespace osmindel::wayland
