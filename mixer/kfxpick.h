// The Knob FX quick pick: KNOB FX held with encoder turns switches the Knob FX row (fading the
// old effect out first), and B3 on the stock Knob FX screen toggles its bypass.
#pragma once
#include "core/common.h"
#include "core/peek.h"

constexpr int kKfxpickButton = 0, kKfxpickB3 = 14, kKfxpickEncoder = 100, kKfxpickK1 = 16, kKfxpickK3 = 18;
constexpr int64_t kKfxpickShowMs = 250, kKfxpickFadeMs = 200;
constexpr size_t kKfxpickStackBytes = 256 * 1024;  // the fade worker's and the label thread's

// What the quick pick calls. The library fills its own at install; tests give theirs.
struct kfxpick_env {
  // the stock's (all three known, or the quick pick stays out of the way)
  void (*load_row)(uintptr_t kfx, long row, long enable);
  void (*set_bypass)(uintptr_t kfx, int bypass);
  stock_post_fn post;
  // the Knob FX model and the list filter
  uintptr_t (*knobfx)();      // the valid Knob FX object, or 0
  int (*slot)();              // the Knob FX slot on the master, -1 off
  uintptr_t (*fx)();          // the effect in that slot
  int (*master_on)();
  void (*dry_next)(int on);
  int (*rows)(uintptr_t kfx);
  int (*current_row)(uintptr_t kfx);
  int (*fade_state)(uintptr_t effect);
  int (*row_name)(uintptr_t kfx, int row, char* out, size_t n);  // 0 when unreadable
  // screens and settings
  int (*question)();
  int (*dialog)();
  int (*padmix)();
  int (*renaming)();
  int (*fx_select)();
  int (*message)();
  int (*note_repeat)();
  int (*knob_fx_screen)();
  int (*bypass_setting)();
  int64_t (*now_ms)();
  // the label
  int (*update)(int region, const uint32_t* px, int show);
};
void kfxpick_use(const kfxpick_env* env);

BKN_EXPORT int kfxpick_note(int note, int velocity, int shift);
BKN_EXPORT int kfxpick_cc(int controller, int value);
BKN_EXPORT int kfxpick_shown();
BKN_EXPORT int kfxpick_target(int row);
BKN_EXPORT int kfxpick_bypass_here();
BKN_EXPORT int kfxpick_b3(int note, int pressed, int shift);
// A pad from the pad chain: a press during a hold before any turn ends the hold and plays the
// KNOB FX press into the stock through `parser` first. Never consumes (always 0).
BKN_EXPORT int kfxpick_pad(void* parser, int press) BKN_WEAK;

// UI-thread steps (posted; tests run them through their own post).
void kfxpick_switch(void*);
void kfxpick_fade_check(void*);
void kfxpick_b3_toggle(void*);
// The fade worker: started once; until then the fade checks are posted directly.
void kfxpick_start_worker();
// One cycle of the B3 label thread.
void kfxpick_label_cycle();
void kfxpick_reset_for_test();

void kfxpick_init(uintptr_t base);  // kfxpick_a64.cpp
