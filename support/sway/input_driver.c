/* Input on Wayland for the window tests and the benchmark: one virtual keyboard (US
 * layout) and one virtual pointer, kept for the whole run so that no key is lost to a
 * keyboard the compositor has only just seen. Reads commands on stdin, one a line:
 *   key CODE 1|0   modifiers DEPRESSED LOCKED   motion X Y WIDTH HEIGHT   button CODE 1|0
 *   sync (answered with "ok" once the compositor has handled everything before it).
 * Ends at the end of its input. The keymap is the US layout, or OSMINDEL_DRIVER_LAYOUT's. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include "virtual-keyboard-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

static struct wl_seat* seat;
static struct zwp_virtual_keyboard_manager_v1* keyboard_manager;
static struct zwlr_virtual_pointer_manager_v1* pointer_manager;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  (void)data;
  if (strcmp(interface, wl_seat_interface.name) == 0 && seat == NULL)
    seat = wl_registry_bind(registry, name, &wl_seat_interface, 1);
  else if (strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
    keyboard_manager = wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1);
  else if (strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
    pointer_manager =
        wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, version < 2 ? version : 2);
}
static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data, (void)registry, (void)name;
}
static const struct wl_registry_listener registry_listener = {global, global_remove};

static uint32_t now_millis(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (uint32_t)(now.tv_sec * 1000 + now.tv_nsec / 1000000);
}

static void fail(const char* what) {
  fprintf(stderr, "input driver: %s\n", what);
  exit(1);
}

int main(void) {
  struct wl_display* display = wl_display_connect(NULL);
  if (display == NULL) fail("cannot connect to the compositor");
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (seat == NULL || keyboard_manager == NULL || pointer_manager == NULL)
    fail("the compositor offers no seat, virtual keyboard or virtual pointer");

  struct zwp_virtual_keyboard_v1* keyboard =
      zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(keyboard_manager, seat);
  struct zwlr_virtual_pointer_v1* pointer =
      zwlr_virtual_pointer_manager_v1_create_virtual_pointer(pointer_manager, seat);

  struct xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
  const char* layout = getenv("OSMINDEL_DRIVER_LAYOUT");
  struct xkb_rule_names names = {"evdev", "pc105", layout != NULL && *layout != '\0' ? layout : "us", "", ""};
  struct xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
  if (keymap == NULL) fail("cannot make the US keymap");
  char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
  const size_t size = strlen(text) + 1;
  int fd = memfd_create("keymap", MFD_CLOEXEC);
  if (fd < 0 || write(fd, text, size) != (ssize_t)size) fail("cannot hand over the keymap");
  zwp_virtual_keyboard_v1_keymap(keyboard, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd, (uint32_t)size);
  close(fd);
  free(text);
  wl_display_roundtrip(display);

  /* The virtual keyboard's modifiers are the client's to send: kept here as the keys go. */
  struct xkb_state* state = xkb_state_new(keymap);
  char line[256];
  while (fgets(line, sizeof line, stdin) != NULL) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (sscanf(line, "key %u %u", &a, &b) == 2) {
      zwp_virtual_keyboard_v1_key(keyboard, now_millis(), a, b);
      xkb_state_update_key(state, a + 8, b ? XKB_KEY_DOWN : XKB_KEY_UP);
      zwp_virtual_keyboard_v1_modifiers(keyboard, xkb_state_serialize_mods(state, XKB_STATE_MODS_DEPRESSED),
                                        xkb_state_serialize_mods(state, XKB_STATE_MODS_LATCHED),
                                        xkb_state_serialize_mods(state, XKB_STATE_MODS_LOCKED), 0);
    } else if (sscanf(line, "modifiers %u %u", &a, &b) == 2) {
      xkb_state_update_mask(state, a, 0, b, 0, 0, 0);
      zwp_virtual_keyboard_v1_modifiers(keyboard, a, 0, b, 0);
    } else if (sscanf(line, "motion %u %u %u %u", &a, &b, &c, &d) == 4) {
      zwlr_virtual_pointer_v1_motion_absolute(pointer, now_millis(), a, b, c, d);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (sscanf(line, "button %u %u", &a, &b) == 2) {
      zwlr_virtual_pointer_v1_button(pointer, now_millis(), a, b);
      zwlr_virtual_pointer_v1_frame(pointer);
    } else if (strncmp(line, "sync", 4) == 0) {
      if (wl_display_roundtrip(display) < 0) fail("lost the compositor");
      printf("ok\n");
      fflush(stdout);
      continue;
    }
    if (wl_display_flush(display) < 0) fail("lost the compositor");
  }
  zwp_virtual_keyboard_v1_destroy(keyboard);
  zwlr_virtual_pointer_v1_destroy(pointer);
  wl_display_roundtrip(display);
  wl_display_disconnect(display);
  return 0;
}
