// Default attack: pads without a sample get the "Default Attack" setting's attack, so samples
// loaded into them later start with it (after a project load, a sample on an empty pad, a pad reset).
#pragma once
#include "core/common.h"

// What the module calls: the stock's, or a test's.
struct defattack_stock {
  void (*post)(void (*invoker)(void*), uint64_t captured);
  void (*write_param)(uintptr_t program, int pad, int id, float value);
  int (*setting)();                          // -1 Off, else the attack 0..127
  int (*drum_tracks)(uintptr_t tracks[16]);
  uintptr_t (*track_program)(uintptr_t track);
  uintptr_t (*current_program)();
  uintptr_t (*pad_instr)(int pad);           // of the current program
};
void defattack_use(const defattack_stock* stock);

BKN_EXPORT void defattack_init(uintptr_t base) BKN_WEAK;
// After every stock project load, on the stock UI thread.
BKN_EXPORT void defattack_loaded() BKN_WEAK;
// On the stock UI thread: a pad of the current drum program that had no sample has one now.
BKN_EXPORT void defattack_on_load(int pad) BKN_WEAK;
// After a stock pad reset of that pad instrument (any thread): posts its attack.
void defattack_after_reset(uintptr_t instrument);
