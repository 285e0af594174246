// The Resample screen's additions: B2 and B3 choose Pad or Seq (with SHIFT in Pad mode they
// switch printing the Pad FX and the Knob FX), K1 and the encoder set the render tail, overlays
// show the two buttons, the printing and the tail; the stock title loses its "Seq", the stock
// undo step of a Pad-mode resample is named for the pad, and a warning line of the Resample Pad
// shows once the screen has closed.
#pragma once
#include "core/common.h"

BKN_EXPORT void rsui_init(uintptr_t base);  // rsui_a64.cpp
BKN_EXPORT int rsui_cc(int cc, int value);
BKN_EXPORT int rsui_note(int note, int pressed);
BKN_EXPORT void rsui_shift(int held);
BKN_EXPORT void rsui_paint(uint32_t* pixels, int stride, int height);
BKN_EXPORT void rsui_undo_label(int pad_form);
BKN_EXPORT void rsui_warn(const char* text);
// Told on the drawing thread once the Resample screen has closed.
void rsui_on_close(void (*fn)());

// ---- the pieces the hooks and the thread run, over a table (the library's or a test's) ----

struct rsui_env {
  int (*resample_shown)(), (*knob_fx_shown)(), (*question_shown)(), (*midi_config_shown)();
  int64_t (*now)();
  int (*write_ro)(uintptr_t addr, const void* bytes, size_t len);  // read-only stock data
  int (*show)(int region, const uint32_t* pixels, int shown);       // overlay_update
  uintptr_t title, undo_label;                                      // the two stock texts
};
void rsui_use(const rsui_env* env);  // installed from here on
void rsui_reset();                   // tests: the state as at start

// K1 turned to `value` at `now` ms: the whole seconds the tail moves (the remainder is kept).
int rsui_k1_step(int value, int64_t now);
int rsui_k1_rest();
// The title patch: 0 done, 1 not found, 2 not writable.
int rsui_title_patch();
// One cycle of the 30 ms drawing thread.
void rsui_cycle();
// The warning line's text while shown, else null (tests).
const char* rsui_warning_shown();
