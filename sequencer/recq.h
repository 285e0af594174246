// Rec Quantize: the stock record quantiser gets the REC QUANTIZE dialog (swing, strength, grid)
// in place of the stock popup, K2 steps the Time Correct on Step Edit, recording and note repeat
// snap to the user's grid while the step screen's zoom holds the stock one, the Time Correct
// command moves notes all the way, and the Q text comes from one grid table.
#pragma once
#include <cstddef>

#include "core/common.h"
#include "core/peek.h"

// The stock Time Correct values 0..14.
struct time_correct_grid {
  const char* label;
  int ticks;  // per step, 960 per quarter note
  int triplet;
};
inline constexpr int kTimeCorrectValues = 15;
extern const time_correct_grid time_correct_grids[kTimeCorrectValues];

// What the snap reads of a quantiser.
struct recq_quantiser {
  int on;
  float swing;   // 0..1
  int offset;    // ticks added to every snapped tick
};
// The grid arithmetic: tick t onto the grid of Time Correct value v with D divisions per bar,
// within W % of half a step, moved by P %.
int64_t recq_snap(const recq_quantiser& q, int64_t t, int v, float divisions, float window, float strength);

// The grid lists: {0, 1, 3, 5, 7, 9} with triplets hidden, else 0..10.
int recq_grid_list(int hide_triplets, int* out);
BKN_EXPORT int recq_step_list(int* out);
BKN_EXPORT int recq_pos(const int* list, int count, int value);
// The module's state back to the start (tests).
void recq_reset();
// K2's index over {3, 5, 7} for a current Time Correct value: 2, 1, 0, or -1 for a grid off it.
int recq_k2_index(int value);

// The stock calls and objects the module uses; a null entry makes its step a no-op.
struct recq_stock {
  uintptr_t (*controller)();  // the located StepEditController
  void (*set_float)(uintptr_t cell, float value);
  void (*set_time_correct)(uintptr_t cell, int value);
  void (*post)(ui_closure* closure);  // the stock UI queue
  void (*show_popup)(uintptr_t popup, uintptr_t title, uintptr_t text);
  void (*rec_snap)(uintptr_t q, int64_t* tick);
  float (*snap_divs)(uintptr_t q);
  int64_t (*snap_repeat)(uintptr_t q, int64_t tick);
  int64_t (*snap_tick)(uintptr_t q, int64_t tick);
  int (*tc_value)(uintptr_t a0, uintptr_t a1, uintptr_t a2);
  void (*string_make)(uintptr_t out, const char* text);
  // the step screen's zoom
  int (*tc_user)();
  uintptr_t (*tc_holder)();
  int (*tc_ours)(int value);
  int (*tc_set_user)(int value);
  // screens and settings
  int (*hide_triplets)();
  int (*question_active)();
  int (*on_step_edit)();  // Step Edit in front, nothing over it but Note Repeat
  int (*takeover_mode)();
  void (*sidecar_set)(int strength);
  int64_t (*now_ms)();
};
void recq_use(const recq_stock& stock, int debug);

// The input chains (control-parser thread).
BKN_EXPORT void recq_note(int note, int velocity);
BKN_EXPORT int recq_cc(int controller, int value, int shift, int erase);
// Developer command words; 1 when taken.
BKN_EXPORT int recq_cmd(const char* word, int number) BKN_WEAK;
// The side-file reader's stored strength (100 when none); the locator's first StepEditController.
BKN_EXPORT void recq_strength_load(int strength);
BKN_EXPORT void recq_quant_found();

// The stock hooks' bodies: the toggles around the stock toggle (which returns), the popup
// redirects, the snap redirects and the Q text.
void recq_toggled(int before, int after);
void recq_popup(uintptr_t popup, uintptr_t title, uintptr_t text);
void recq_on_rec_snap(uintptr_t q, int64_t* tick);
float recq_on_snap_divs(uintptr_t q);
int64_t recq_on_snap_repeat(uintptr_t q, int64_t tick);
int64_t recq_on_tc_snap(uintptr_t q, int64_t tick);
void recq_q_text(uintptr_t out, uintptr_t a1, uintptr_t a2, uintptr_t a3);
// The quantiser's on bit, -1 without one.
int recq_on_bit();
// The dialog's answer and its knob rows, for tests.
void recq_answer(int answer);
void recq_value(int row, int value, char* text, int size, int* level);
// Runs the queued writes (UI thread).
void recq_ui_step();
// Recording and note repeat snap with one grid or the zoom would split them: installs the three
// snap redirects (install(i) 0 when in) and, when one is not, puts back (restore(i)) those that
// went in. 1 when all three are in.
inline constexpr int kRecqSnapRedirects = 3;
int recq_snap_all_or_none(int (*install)(int i), void (*restore)(int i));

void recq_init(uintptr_t base);  // recq_a64.cpp
// 1 once the Time Correct pass snaps through `recq_on_tc_snap` (recq_a64.cpp).
int recq_tc_snap_in();
