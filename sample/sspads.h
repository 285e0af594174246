// Sample Select's quick settings: with SHIFT held, K1 picks the list filter and K2 what a pad
// holding a sample plays.
#pragma once
#include "core/common.h"

// The filter a K1 value picks: 0 All, 1 Audio, 2 Kits.
inline int sspads_filter_of(int value) { return value * 3 / 128; }
// The controller chain's turn: 1 consumed. `shown` says Sample Select is shown alone.
int sspads_cc(int controller, int value, int shift, int shown, int dialog_open);

BKN_EXPORT void sspads_init(uintptr_t base) BKN_WEAK;
