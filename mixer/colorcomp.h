// The Color Comp insert. Not built yet.
#pragma once
#include <cstddef>

#include "core/common.h"

void colorcomp_mode_switch(int mode) BKN_LATER;
// 1 while the stock compressor screen is bound to a Color Comp insert.
int colorcomp_gate() BKN_LATER;
// One Color Comp step.
void colorcomp_tick() BKN_LATER;
// Copies the label shown over the compressor screen; the label's change counter.
int colorcomp_label(char* buffer, size_t size) BKN_LATER;
void colorcomp_want(uintptr_t program) BKN_LATER;  // binds the next compressor screen to it
// Before a slot of a non-master chain takes `effect` (0: none).
void colorcomp_slot_pre(uintptr_t chain, int slot, uintptr_t effect) BKN_LATER;
