// The selected pad and its parameters: one way for every pad tool to find the current drum
// program, a pad's instrument and parameter block, and to change a pad parameter through the
// stock's own undoable edit on the stock UI thread; and the knob curves of the EQ values.
#pragma once
#include "core/common.h"

// Records the stock functions the writes need (eq_a64.cpp); until then eq_set_post drops its writes.
void eq_init(uintptr_t base);

BKN_EXPORT uintptr_t eq_current_program();
BKN_EXPORT uintptr_t eq_pad_instr(int pad);  // pad 0-127, or negative for the selected pad; 0 none
BKN_EXPORT uintptr_t eq_current_instr();
BKN_EXPORT uintptr_t eq_current_params();
int eq_selected_pad();  // 0-127, -1 none
// Queues the write of the selected pad's parameter (up to 16 ids pending, the latest value of
// an id wins) and posts one closure that applies them.
BKN_EXPORT void eq_set_post(int id, float value) BKN_WEAK;
// Asks the stock, on its UI thread, to erase that parameter's automation (its erase question names it).
BKN_EXPORT void eq_erase_post(int id) BKN_WEAK;
// Logs the selected pad's EQ, Stereo and two further values (the command word "eqget").
BKN_EXPORT void eq_dump() BKN_WEAK;

// Knob curves: EQ value index 0-2 the band gains, 3 the low crossover, 4 the high crossover.
BKN_EXPORT float eq_knob_from_value(int index, float value);
BKN_EXPORT float eq_value_from_knob(int index, float knob);
BKN_EXPORT float eq_gain_from_knob(float knob);
BKN_EXPORT float eq_freq_from_knob(int index, float knob);

// What the writes call: the stock's, or a test's. Null entries are calls not made.
struct eq_stock {
  void (*post)(void (*invoker)(void*));  // queues the invoker once for the stock UI thread
  uintptr_t (*setter)();                 // the AutomationParameterSetter, 0 none
  void (*set_param)(uintptr_t setter, int id, float value);
  int (*is_setter)(uintptr_t setter);  // carries the stock setter's virtual table (a test: any)
  uintptr_t (*manager)(uintptr_t setter);  // its StockCommandManager, 0 none
  int (*selected_pad)();
  void (*group_begin)(void* record, uintptr_t manager, const char* name);  // record of 24 bytes
  void (*group_end)(void* record);
  // the automation erase
  void (*post_id)(void (*invoker)(void*), uint64_t captured);
  uintptr_t (*eraser)();
  uintptr_t (*registry)(uintptr_t eraser);
  uintptr_t (*descriptor)(uintptr_t registry, int id);
  void (*rename)(uintptr_t descriptor, const char* name);
  int (*erase_emit)(int id, const char* name);
};
// The name the stock's unknown-parameter name takes while an erase of ours runs, or null.
const char* eq_name_override();
void eq_use(const eq_stock* stock);
// Tests: an empty table and nothing posted.
void eq_reset_for_tests();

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
