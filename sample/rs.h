// The Resample Pad: the stock Resample screen renders one pad (the selected pad of the current
// track) with a tail and, if asked, its effects, and the pads keep their settings. The render
// rules are here; the stock hooks are not built yet.
#pragma once
#include "core/common.h"

void rs_history(uintptr_t group, int how) BKN_LATER;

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
