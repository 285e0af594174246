// The selected pad and its parameters: one way for every pad tool to find the current drum
// program, a pad's instrument and parameter block, and to change a pad parameter through the
// stock's own undoable edit on the stock UI thread.
#pragma once
#include "core/common.h"

// Records the stock functions the writes need; until then eq_set_post drops its writes.
void eq_init(uintptr_t base);

BKN_EXPORT uintptr_t eq_current_program();
BKN_EXPORT uintptr_t eq_pad_instr(int pad);  // pad 0-127, or negative for the selected pad; 0 none
BKN_EXPORT uintptr_t eq_current_instr();
BKN_EXPORT uintptr_t eq_current_params();
int eq_selected_pad();  // 0-127, -1 none
// Queues the write of the selected pad's parameter (up to 16 ids pending, the latest value of
// an id wins) and posts one closure that applies them.
BKN_EXPORT void eq_set_post(int id, float value) BKN_WEAK;

// Not built yet: the EQ page.
int eq_ui_open() BKN_LATER;
// The object whose audio the spectrum shows, 0 none.
void eq_vis_target(uintptr_t object) BKN_LATER;
void eq_ui_goto() BKN_LATER;  // brings the stock Sample screen to its EQ page
// A five-knob page the EQ page's knob handling drives: its target, and its value getter, setter
// and erase of a knob.
struct eq_knob_page {
  uintptr_t target;
  float (*get)(int knob);
  void (*set)(int knob, float value);
  void (*erase)(int knob);
};
// Resets the page's takeovers, last-written values and focus.
void eq_knobs_open(eq_knob_page* page) BKN_LATER;
int eq_knobs_cc(eq_knob_page* page, int controller, int value, int shift, int erase) BKN_LATER;  // 1 consumed
void eq_focus_step(int shift) BKN_LATER;
void eq_spectrum_clear(eq_knob_page* page) BKN_LATER;
float eq_knob_cur(eq_knob_page* page, int knob) BKN_LATER;  // one written in the last 500 ms as written
void eq_spectrum_tick() BKN_LATER;
// The EQ response of five knob values into a buffer of width x height showing screen rows from y_off.
void eq_draw(uint32_t* pixels, int width, int height, int y_off, int x, const float* knobs, int shift,
             int enabled) BKN_LATER;
