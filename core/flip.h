// Flip mode: hook literals recorded per module and switched by /tmp/brakmod.hollow.
#pragma once
#include "core/common.h"

int flip_enable();     // BRAKMOD_FLIP: allocates the table; 0 when that fails (flip stays off)
int flip_on();         // flip mode is on
int flip_state();      // 0 while the constructor runs, 1 after it, -1 after a late installation
void flip_ctor_done(); // constructor's last step: logs the recorded literals, state 1
void flip_late_install();  // alloc_near after the constructor: flip off for good
// Records a hook literal when flip mode is on, the constructor runs and hook_live is 0.
BKN_EXPORT void flip_record(uintptr_t literal, uint64_t stock_value, const char* name);
int flip_recording();  // flip on, table present, state 0 and hook_live 0
// The active value recorded for a literal, or 0 when it is not in the table.
uint64_t flip_active_value(uintptr_t literal);
int flip_poll();       // monitor thread, once a second; status character or 0
