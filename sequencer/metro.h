// The metronome popup: when the stock metronome button changes the mode, the library's own
// "Metronome" dialog shows in place of the stock popup; K1 picks the click sound, K3 sets the
// volume, and the dialog closes 2 s after the last tap or turn.
#pragma once
#include "core/common.h"
#include "core/peek.h"

// The stock calls and objects the module uses; a null entry makes its step a no-op.
struct metro_stock {
  uintptr_t (*sequencer)();  // the located Sequencer
  void (*set_sound)(uintptr_t choice_holder, int sound);
  void (*set_float)(uintptr_t cell, float value);
  stock_post_fn post;
  void (*show_popup)(uintptr_t popup, uintptr_t title, uintptr_t text);
  int (*question_active)();
  int (*takeover_mode)();
  int64_t (*now_ms)();
};
void metro_use(const metro_stock& stock, int debug);
void metro_reset();  // tests: the module's state back to the start

// The volume's text: gain h x h x 1.9952622652053833 in dB to two places, "-INF dB" at -100.
void metro_db_text(float volume, char* text, int size);
const char* metro_sound_name(int sound);  // "" outside 0..7

// The note chain: 1 for TAP TEMPO while this module's dialog is open, so that the dialog's note
// handler lets the stock have the tap.
BKN_EXPORT int metro_pass(int note, int velocity);

// The stock hooks' bodies: the metronome button handler around the stock one (`stock` runs it),
// and the handler's redirected popup call.
void metro_tap(uintptr_t handler, void (*stock)(uintptr_t));
void metro_popup(uintptr_t popup, uintptr_t title, uintptr_t text);
// The dialog's callbacks and the posted apply step, for tests.
int metro_still_valid();
void metro_answer(int answer);
void metro_value(int row, int value, char* text, int size, int* level);
void metro_apply();
int metro_mine();

BKN_EXPORT void metro_init(uintptr_t base);  // metro_a64.cpp
