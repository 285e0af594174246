// Knob value labels: when a knob cell shows its name, its value or both, and the hook on the
// stock knob-label routine that shows values under the stock screens' knobs too.
#pragma once
#include "core/common.h"

// The CC dispatcher and screens that move knob values themselves: knob 0..2 was turned.
BKN_EXPORT void knobval_turned(int knob);
// 0 name and value, 1 name only, 2 value only.
BKN_EXPORT int knobval_show(int knob);
BKN_EXPORT int knobval_key();
// Stores the stock functions and installs the label hook.
void knobval_init(uintptr_t base, int debug);

// ---- the label hook's parts ----

// What the stock routine is called with: drawing context, text handle, position, box width,
// flags (low three bits: justification, 2 right) and scale.
using knobval_draw_fn = void (*)(void* ctx, void* text, uint32_t position, int32_t box, int32_t flags, float scale);

struct knobval_stock {
  knobval_draw_fn draw_label;
  float (*text_width)(uintptr_t font, const void* text, float scale);
  void (*string_make)(void* s, const char* text);
  void (*string_free)(void* s);
  float (*param_value)(uintptr_t param);
};
void knobval_use_stock(const knobval_stock& stock, int debug);
// The redirect's handler; the parameter object arrives in the cell.
void knobval_label(void* ctx, void* text, uint32_t position, int32_t box, int32_t flags, float scale);
extern uint64_t knobval_param_cell;

// Drops "digit space non-digit" spaces and the last 0 of "d.d0"; 1 when anything went.
int knobval_compact(char* text);
// The short form of a stock parameter name, or null.
const char* knobval_short_name(const char* name);
enum { kLabelStock = 0, kLabelFull = 1, kLabelAbbr = 2 };
// The label to draw: stock, the full name, or its short form (widths in pixels).
int knobval_pick(int same_text, float name_width, int room, const char* short_name, float short_width);

// Tests drive time (milliseconds); the default is now_ms.
void knobval_use_clock(uint32_t (*now_ms)());
