// Pad Mix; for now the insert-slot copy and the Q-Link guard that the track tools share.
#pragma once
#include "core/common.h"

// What the copy writes and reads through; filled by padmix_init.
struct padmix_stock {
  uintptr_t (*setter)();  // the parameter writer
  void (*set_param)(uintptr_t writer, uintptr_t program, int target, int id, float value);
  int (*count_inserts)(uintptr_t chain);
  uintptr_t (*get_insert)(uintptr_t chain, int slot);
};
void padmix_use_stock(const padmix_stock* stock);
void padmix_init(uintptr_t base);  // padmix_a64.cpp

// 1 when the controller's Q-Link object is there and the controller works in the current
// project; else logs and 0 (0 for a null controller).
BKN_EXPORT int padmix_qlink_ok(uintptr_t controller);
// Stands in for a stock Q-Link lookup at the track lifecycle's two redirected call sites: none
// in this build.
BKN_EXPORT uintptr_t padmix_qlink_zero();
// 1 when every slot of the 8-bit mask can be copied from the chain into the program's chain
// (program 0: only the source is checked).
BKN_EXPORT int padmix_slot_copy_ok(uintptr_t chain, unsigned mask, uintptr_t program);
// Copies the chain's slot into the same slot of the program (its inserts switched to all_on):
// the effect, its parameter values and its enable state, as undoable stock writes. 0, or -1.
BKN_EXPORT int padmix_slot_copy(uintptr_t chain, int slot, uintptr_t program, int all_on);

// Not built yet: the screen, the lights, bus automation, knob turns and history of Pad Mix.
int padmix_open() BKN_LATER;     // 1 while Pad Mix shows
int padmix_editing() BKN_LATER;  // 1 while one of its edit screens shows
int padmix_leds_on() BKN_LATER;
void padmix_bus_automode() BKN_LATER;
int padmix_turn_end() BKN_LATER;
void padmix_history(uintptr_t group, int how) BKN_LATER;
