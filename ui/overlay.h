// The overlay: the library's own pixels in the frames the stock application commits. Regions
// are fixed screen rectangles owned by one module each; the display interposers compose them
// into every committed frame, and between frames changed rows go straight to the shown frame.
#pragma once
#include <xf86drmMode.h>

#include "core/common.h"
#include "core/regions.h"

constexpr int kOverlayMaxFbs = 4;

// One tracked stock framebuffer.
struct overlay_fb {
  uint32_t fb_id, handle, width, height, pitch, reserved;
  uint32_t* map;  // null until first needed
};

struct overlay_region;
using overlay_paint_fn = void (*)(overlay_fb* fb, overlay_region* r);
// An owner that draws into the frame itself, at screen coordinates inside its rectangle.
using overlay_custom_fn = void (*)(uint32_t* pixels, int stride, int height);

struct overlay_region {
  int32_t x, y, w, h;
  int32_t shown;
  uint32_t* saved[kOverlayMaxFbs];  // frame pixels under the region, per framebuffer
  int32_t painted[kOverlayMaxFbs];
  overlay_paint_fn paint;
  uint32_t* content;  // null for custom painters
  int32_t pending;
  int (*live)();
  int32_t wait;
  int64_t hide_stamp;
  int32_t show_wait;
  int64_t pending_since;
  overlay_custom_fn custom;
};

// libdrm's clip rectangle; x2 and y2 exclusive.
using overlay_dirty_rect = drmModeClip;

// The libdrm functions under the interposers: the next definitions in the process, or a test's.
struct overlay_drm {
  int (*add_fb2)(int fd, uint32_t width, uint32_t height, uint32_t format, const uint32_t handles[4],
                 const uint32_t pitches[4], const uint32_t offsets[4], uint32_t* id, uint32_t flags);
  int (*atomic_add_property)(drmModeAtomicReqPtr req, uint32_t object, uint32_t property, uint64_t value);
  int (*atomic_commit)(int fd, drmModeAtomicReqPtr req, uint32_t flags, void* user);
  drmModePropertyPtr (*get_property)(int fd, uint32_t id);
  void (*free_property)(drmModePropertyPtr p);
  int (*dirty_fb)(int fd, uint32_t fb, drmModeClipPtr clips, uint32_t count);
  int (*ioctl)(int fd, unsigned long request, void* arg);
};
void overlay_use_drm(const overlay_drm& next);
// Tests drive time; the default is CLOCK_MONOTONIC in milliseconds.
void overlay_use_clock(int64_t (*now_ms)());

// What the interposers do on the way to the real functions, once the overlay is installed;
// before that (or with the library off) they pass straight through.
int overlay_installed();
int overlay_add_fb2(int fd, uint32_t width, uint32_t height, uint32_t format, const uint32_t handles[4],
                    const uint32_t pitches[4], const uint32_t offsets[4], uint32_t* id, uint32_t flags);
int overlay_add_property(drmModeAtomicReqPtr req, uint32_t object, uint32_t property, uint64_t value);
int overlay_commit(int fd, drmModeAtomicReqPtr req, uint32_t flags, void* user);

// Regions.
BKN_EXPORT int overlay_update(int id, const uint32_t* pixels, int show);
BKN_EXPORT int overlay_update_rect(int id, const uint32_t* pixels, int x, int y, int w, int h);
BKN_EXPORT void overlay_set_live(int id, int (*live)());
BKN_EXPORT void overlay_set_wait(int id);
BKN_EXPORT void overlay_set_show_wait(int id);
BKN_EXPORT void overlay_batch_begin();
BKN_EXPORT void overlay_batch_end();

// The overlay thread (every 50 ms) and one cycle of it.
void overlay_init();
void overlay_cycle();

// Screen queries and aids.
BKN_EXPORT int overlay_hold_flips(int ms);
BKN_EXPORT int overlay_on_screen(int id);
BKN_EXPORT int overlay_covers(int x, int y);
BKN_EXPORT int overlay_region_shown(int id, int x, int y);
BKN_EXPORT int overlay_copy_shown(uint32_t* pixels, int width, int height);
BKN_EXPORT int overlay_copy_rect(uint32_t* pixels, int x, int y, int w, int h);
BKN_EXPORT int overlay_peek(int x, int y);
BKN_EXPORT uint32_t overlay_screen_version();
// Moves the step grid's playhead line: 1 done, 2 left to the next flip, 0 cannot draw directly.
BKN_EXPORT int overlay_step_line();
BKN_EXPORT void overlay_step_upd_times(int64_t* lock_wait_us, int64_t* total_us);
BKN_EXPORT void overlay_shift_arrow(uint32_t* pixels, int width, int height, int x, int y);
