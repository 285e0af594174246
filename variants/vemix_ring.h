// Stock 1.3.0's Vintage Emulator has no dry/wet wrap: its K2 reads "Mix" while the effect's
// parameter 0 stands in its top range. The other library leaves these out: callers test them.
#pragma once
#include "core/common.h"

// 1 when the effect's parameter 0 is 0.8333333 (five sixths) or more; 0 for a null effect or
// before the stock load address is known.
BKN_EXPORT int vemix_ring(uintptr_t effect) BKN_VARIANT;
// The stock load address the mix kept, and the stock's parameter getter (effect, index).
void vemix_ring_keep(uintptr_t base, float (*get)(uintptr_t effect, int index)) BKN_VARIANT;
