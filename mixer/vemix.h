// The Vintage Emulator mix. Not built yet.
#pragma once
#include "core/common.h"

// A project load ended: the mix follows the Knob FX object.
void vemix_kfx(uintptr_t knobfx) BKN_LATER;
// Stock 1.3.0: 1 when the effect's stock knob value is 0.8333 or more.
int vemix_ring(uintptr_t effect) BKN_LATER;
