// Pad Mix's screen side: the PAD FX button, the live predicates of its overlay regions, the
// thread cycle that closes, hides and draws, and the drawing of the strip and the labels over
// the stock effect screens.
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/common.h"

struct padmix_view;

// What the screen side calls; filled by padmix_init, or by a test.
struct padmix_screen_stock {
  void (*padfx_button)(uintptr_t behaviour, int state);  // the stock's own PAD FX
  void (*switch_mode)(uintptr_t mm, int mode);
  void (*open_subscreen)(uintptr_t mm, int id);
  int (*sample_shown)();
  int (*record_shown)();
  int (*question_shown)();
  int64_t (*now_ms)();
  void (*post)(void (*job)());  // to the stock UI thread
  int (*drum_tracks)();
  int (*newtrack_create)(int target);
  void (*trksel_refresh)();
  void (*hold_flips)(int ms);
  uintptr_t (*surface_mm)();  // the surface behaviour's mode manager
  int (*stepscr_view)(int view);
  uintptr_t (*padfx_screen)();  // the stock Pad FX screen object
  int (*painted)(int region);   // the region's pixels are on the shown frame
  int (*update)(int region, const uint32_t* pixels, int show);  // the overlay's
  void (*batch)(int begin);
  // The Multi Select bar, drawn into a buffer of stride x height at x, y.
  void (*bar_paint)(uint32_t* pixels, int stride, int height, int x, int y, int count, const char* noun);
  // A rectangle (screen pixels) of the region's buffer; null: whole updates only.
  int (*update_rect)(int region, const uint32_t* pixels, int x, int y, int w, int h);
  // The mixer views and their model (mixview_frame, mixview_hide, mixmeter_tick); null: none.
  void (*view_frame)(int view, int cover, const char* b1_label, int shift, int force, bool* shown);
  void (*view_hide)();
  void (*meter_tick)(int view);
};
void padmix_screen_use(const padmix_screen_stock* stock);

// The wrap of the stock PAD FX button (bit 0 of state: press).
void padmix_padfx_button(uintptr_t behaviour, int state);

// Live predicates of regions 28, 41 and 60 (25 to 27 and 32 take padmix_live_main).
int padmix_live_b2();
int padmix_live_b3();
int padmix_live_back();

// One cycle of the Pad Mix thread after its wait; 1 when it drew the mixer.
int padmix_cycle();
// The thread's wait: until the wake byte or 50 ms on the monotonic clock; clears the byte.
void padmix_thread_wait();
// The thread's whole step: the flip hold of a drawn cycle released, the wait, the cycle.
void padmix_thread_step();
// The thread's condition variable on the monotonic clock: 0, or -1.
int padmix_cond_init();

// Drawing, on buffers of the region's size (exposed for tests).
struct padmix_draw_in {
  int shift, row, knobfx_slot;
  int fx_state;         // padmix_fx_screen
  int latch, fixed;     // the stock Pad FX latch, the "Pad FX Fixed" setting
  const char* cc_label;  // the Color Comp label
  float arrows[3];       // takeover arrows of the knob cells, 0 none
};
void padmix_draw_top(uint32_t* px, const padmix_view& v, const padmix_draw_in& in);
void padmix_draw_body(uint32_t* px, const padmix_view& v, const padmix_draw_in& in);
void padmix_draw_knobs(uint32_t* px, const padmix_view& v, const padmix_draw_in& in);
void padmix_draw_b2_label(uint32_t* px, const padmix_draw_in& in);
void padmix_draw_back(uint32_t* px, int width, int height, int x_off, int y_off);
// The effect list: rows in display order (a negative row is the header of group -row), each
// entry's name and group, the cursor, the open group, the strip title and the slot as shown.
struct padmix_list_draw_in {
  const int* rows;
  int count, cursor, open_group, slot;
  const char* title;
  const char* (*name)(int entry);
  int (*group)(int entry);
};
void padmix_draw_list(uint32_t* top, uint32_t* body, uint32_t* knobs, const padmix_list_draw_in& in);
// The effect list's rows on the screen: seven of 26 px from y 44, the first six in region 26,
// the seventh in region 27.
constexpr int kPadmixListShown = 7, kPadmixListBodyRows = 6, kPadmixListTop = 44, kPadmixListRowHeight = 26;
// The first of the list rows shown: three above the cursor, kept within the rows.
int padmix_list_first_row(int cursor, int count);
// Texts the drawing shows.
void padmix_vol_text(float gain, char* out, size_t n);
void padmix_out_text(const char* name, char* out, size_t n);
void padmix_group_text(int group, char* out, size_t n);
// The title cut by characters until narrower than room px, trailing blanks removed.
void padmix_title_cut(const char* title, int room, int size, char* out, size_t n);
// The hidden text in at most two lines: the first cut at its last ", " until it fits.
void padmix_hidden_lines(const char* text, int room, int size, char* first, char* second, size_t n);
// The accessibility title of region 26 for the shown state (empty when hidden).
void padmix_a11y_title(int level, int shown, char* out, size_t n);

// The pad lights' stock side; filled by padmix_init, or by a test.
struct padmix_leds_stock {
  int (*bank)();                // the shown pad bank 0..7
  int (*current_pad)();         // 0..127, or -1
  uintptr_t (*drum_program)();  // the current track's drum program, or 0
  int (*pad_in_use)(uintptr_t program, int pad);
  int (*track_rgb)(uint32_t* colours, int focus);
  int (*current_track)();       // among the drum tracks, or -1
  int (*track_count)();
  int (*submix_count)();
  int (*override_lights)(const uint32_t* colours);  // null colours: release
};
void padmix_leds_use(const padmix_leds_stock* stock);
