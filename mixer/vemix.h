// The Vintage Emulator mix. Not built yet.
#pragma once
#include "core/common.h"

// A project load ended: the mix follows the Knob FX object.
void vemix_kfx(uintptr_t knobfx) BKN_LATER;
