// The Resample Pad: the stock Resample screen renders one pad (the selected pad of the current
// track) with a tail and, if asked, its effects, and the pads keep their settings. The rules and
// the hooks' handlers are here, over a table of stock calls (the library's or a test's); the
// install is rs_a64.cpp.
#pragma once
#include "core/common.h"

BKN_EXPORT void rs_init(uintptr_t base);  // rs_a64.cpp
// After a redo: the remembered Resample Pad step gets its kept settings back, any other
// forgets it.
BKN_EXPORT void rs_history(uintptr_t group, int how) BKN_WEAK;
// "rsflaga": the kind-3 render's first extra argument when no effects are printed.
BKN_EXPORT void rs_flag_a(int value) BKN_WEAK;

// The pad settings a Pad-mode render keeps (one current copy, one for redo).
struct rs_kept {
  uint32_t trigger;       // 0 One Shot
  uint8_t route[32];      // the output route cell, whole
  uint32_t ints[4];       // the four indexed integer cells
  uint32_t values[4];     // the four indexed float cells, as raw words
  float param;            // 1.0 when unreadable
  int32_t int_cell;       // 0 when unreadable
  uint32_t poly;          // 1 when unreadable
  float level;            // -3 dB when unreadable
  int32_t keys_root;      // -1 without a first layer
};
static_assert(sizeof(rs_kept) == 88);

// A press `now` ms after the last press (or render start) at `press_time` (0: none expected)
// while a render is running: 1 when it is ignored.
int rs_press_ignored(uint32_t press_time, uint32_t now, int started);
// The render tail in seconds: the Resample screen's own, at least the "Resample Tail" setting
// when effects are printed or the pad has an insert on, and at least the pad's own tail.
int rs_tail(uint32_t stock_tail, int fx, int pad_insert_on, int setting_tail, int sample_tail);
// The Knob FX slots that keep playing in the master during the render.
uint64_t rs_keep_mask(int knobfx_on, int knobfx_slot, int padfx_slot);

// The kind-3 render's arguments from the kind-2 render's seven: the first three, the tail in
// place of the fourth, the fifth to seventh, then A and two zeros (one on stock 1.3.0).
constexpr int kRsKind3Max = 10;
int rs_kind3_args(const uint64_t kind2[7], uint32_t tail, uint32_t a, int stock_130, uint64_t out[kRsKind3Max]);

// ---- the handlers, over the stock calls and services they use ----

struct rs_stock {
  // the hooked functions (their trampolines once wrapped)
  uint64_t (*pad)(uintptr_t controller, long pad);
  uint64_t (*kind2)(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
  uint64_t (*pad_event)(uintptr_t event, uint64_t, uint64_t, uint64_t, uintptr_t handle);
  void (*done)(uintptr_t controller_ref, uintptr_t sample_ref);
  uintptr_t (*dest_track)(uintptr_t, uintptr_t);
  // the kind-3 entry with the arguments rs_kind3_args made
  int64_t (*kind3)(const uint64_t* args, int n);
  void (*set_trigger)(uintptr_t instr, long mode);
  void (*set_route)(uintptr_t cell, const void* route);
  void (*set_slot_int)(uintptr_t instr, long k, long value);
  void (*set_slot_float)(uintptr_t instr, long k, float value);
  void (*set_float)(uintptr_t cell, float value);
  void (*set_int)(uintptr_t cell, long value);
  void (*set_u32)(uintptr_t cell, uint32_t value);
  void (*set_level)(uintptr_t instr, float value);
  void (*set_bool)(uintptr_t cell, long value);
  void (*responder_enable)(uintptr_t cell, long value);
  void (*set_inserts_on)(uintptr_t chain, long on);
  void (*handle_init)(void* handle);
  uintptr_t master_bus;   // the stock master-bus object
  uintptr_t drum_vtable;  // a drum program's class
  size_t program_inserts;
  int stock_130;
  int track_redirected;  // the destination-track redirect is in
  // library services
  int (*mode_pad)(), (*print_pfx)(), (*print_kfx)(), (*setting_tail)();
  int (*drum_tracks)(uintptr_t tracks[16]);
  uintptr_t (*setter)();
  uintptr_t (*kfx_master)();
  int (*kfx_slot)(), (*kfx_master_on)(), (*kfx_perf_slot)(int kind), (*kfx_any_insert_on)(uintptr_t chain);
  uintptr_t (*kfx_submix)(int index);
  int (*kfx_submix_count)();
  uintptr_t (*last_group)(uintptr_t manager);
  int (*padfx_on)();
  void (*keydet_auto)(uintptr_t sample);
  void (*undo_label)(int pad_form);
  void (*warn)(const char* text);
  void (*chops_snapshot)(uintptr_t instr);
  void (*chops_write)(uintptr_t instr, uintptr_t sample, uint32_t tail);
  void (*chops_clear)();
  unsigned (*sample_tail)(uintptr_t instr);
  uint32_t (*now)();  // ms, monotonic
};
void rs_use(const rs_stock* s);
void rs_reset();  // tests: the state as at start

uint64_t rs_on_pad(uintptr_t controller, long pad);
uint64_t rs_on_kind2(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);
uint64_t rs_on_pad_event(uintptr_t event, uint64_t, uint64_t, uint64_t, uintptr_t handle);
void rs_on_done(uintptr_t controller_ref, uintptr_t sample_ref);
uintptr_t rs_on_dest_track(uintptr_t, uintptr_t);
// The Resample screen closed (UI thread): a prepared render that did not start finishes as failed.
void rs_screen_closed();
int rs_active();  // tests: a Pad-mode render is prepared and not finished
