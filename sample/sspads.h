// Sample Select's quick settings: with SHIFT held, K1 picks the list filter and K2 what a pad
// holding a sample plays.
#pragma once
#include "core/common.h"

// The filter a K1 value picks: 0 All, 1 Audio, 2 Kits.
inline int sspads_filter_of(int value) { return value * 3 / 128; }
// The controller chain's turn: 1 consumed. `shown` says Sample Select is shown alone.
int sspads_cc(int controller, int value, int shift, int shown, int dialog_open);

// The panel's image (w x 40, rows w pixels apart): the filter (0 All, 1 Audio, 2 Kits) and what a
// pad holding a sample plays (own: Own Sample, else Preview), each with its value markers.
void sspads_draw(uint32_t* pixels, int w, int filter, int own);
constexpr int kSspadsH = 40;
constexpr uint32_t kSspadsBack = 0x141418, kSspadsOn = 0xffffff, kSspadsOff = 0x45454d;

BKN_EXPORT void sspads_init(uintptr_t base) BKN_WEAK;
