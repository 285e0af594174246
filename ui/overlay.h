// The overlay: the library's own pixels in the frames the stock application commits. Regions
// are fixed screen rectangles owned by one module each; the display interposers compose them
// into every committed frame, and between frames changed rows go straight to the shown frame.
#pragma once
#include <xf86drmMode.h>

#include "core/common.h"
#include "core/hook.h"
#include "core/regions.h"

// Every build's regions are in the table; the build for stock 1.3.0 adds the volume region
// (its installer joins it with overlay_join_region); until then only the ids below it are
// accepted.
constexpr int kOverlayVolumeRegion = REGION_volume;
constexpr int kOverlayMaxFbs = 4;
constexpr int kScreenWidth = 320, kScreenHeight = 240;

// One tracked stock framebuffer.
struct overlay_fb {
  uint32_t fb_id, handle, width, height, pitch, reserved;
  uint32_t* map;  // null until first needed
};

struct overlay_region;
using overlay_paint_fn = void (*)(overlay_fb* fb, overlay_region* r);
// An owner that draws into the frame itself, at screen coordinates inside its rectangle.
using overlay_custom_fn = void (*)(uint32_t* pixels, int stride, int height);

// The stock's own pixels under the regions are kept once per framebuffer (not per region), so
// a frame with every region shown costs about three copies of the frame, however they overlap.
struct overlay_region {
  int32_t x, y, w, h;
  int32_t shown;
  int32_t painted[kOverlayMaxFbs];  // the region's pixels are in that framebuffer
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
  // the legacy calls of the build for stock 1.3.0
  int (*add_fb)(int fd, uint32_t width, uint32_t height, uint8_t depth, uint8_t bpp, uint32_t pitch, uint32_t handle,
                uint32_t* id);
  int (*page_flip)(int fd, uint32_t crtc, uint32_t fb, uint32_t flags, void* user);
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
// The legacy path: every flip is composed; no dirty rectangles follow it.
int overlay_add_fb(int fd, uint32_t width, uint32_t height, uint8_t depth, uint8_t bpp, uint32_t pitch,
                   uint32_t handle, uint32_t* id);
int overlay_page_flip(int fd, uint32_t crtc, uint32_t fb, uint32_t flags, void* user);

// A build's extra region joins with its painter (only ids the table reserves for it); from then
// on range checks accept it. `cycle` runs at the end of every overlay thread cycle.
void overlay_join_region(int id, overlay_paint_fn paint, void (*cycle)());
// A build's own rectangle for a region of the table, within the area the table gives it (the
// step grid of stock 1.3.0); before the region is first used. 0, or -1 refused.
int overlay_place_region(int id, int x, int y, int w, int h);
// The region's rectangle as placed: 0, or -1 for an unknown id.
BKN_EXPORT int overlay_region_rect(int id, int* x, int* y, int* w, int* h);
// The stock's own pixels of a rectangle of the shown frame (under any painted region);
// -1 when there is no mapped frame on display or the rectangle leaves the screen.
int overlay_stock_rect(uint32_t* pixels, int x, int y, int w, int h);

// Regions.
BKN_EXPORT int overlay_update(int id, const uint32_t* pixels, int show);
BKN_EXPORT int overlay_update_rect(int id, const uint32_t* pixels, int x, int y, int w, int h);
BKN_EXPORT void overlay_set_live(int id, int (*live)());
BKN_EXPORT void overlay_set_wait(int id);
// The painter of a region its owner draws into the frame itself (its module's installer).
BKN_EXPORT void overlay_set_painter(int id, overlay_custom_fn paint);
BKN_EXPORT void overlay_set_show_wait(int id);
BKN_EXPORT void overlay_batch_begin();
BKN_EXPORT void overlay_batch_end();

// The step grid's side of region 23; its installer fills these (the line ones come with the
// playhead line).
struct overlay_upper {
  bkn_hook<void(int* start, int* end, int* first)> stepscr_band;  // rows left to the stock screen
  bkn_hook<int(int use_playhead)> stepscr_line_x;  // the playhead column, or -1
  bkn_hook<void(uint32_t* pixels, int stride, int x)> stepscr_line_paint;
  bkn_hook<void()> stepscr_line_commit;  // the grid received new pixels
};
overlay_upper& overlay_up();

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
// The number of a region's latest update (id -1: of the stock frame now being drawn), and 1 once
// the shown frame holds that update, or a later one, of it: a mark read from the frame before
// then is the old content's.
BKN_EXPORT uint32_t overlay_content_seq(int id);
BKN_EXPORT int overlay_content_drawn(int id, uint32_t seq);
// Moves the step grid's playhead line: 1 done, 2 left to the next flip, 0 cannot draw directly.
BKN_EXPORT int overlay_step_line();
BKN_EXPORT void overlay_step_upd_times(int64_t* lock_wait_us, int64_t* total_us);
BKN_EXPORT void overlay_shift_arrow(uint32_t* pixels, int width, int height, int x, int y);
