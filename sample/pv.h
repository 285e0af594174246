// What the sample preview knows of pads.
#pragma once
#include "core/common.h"

// 1 when one of the pad's 8 layers holds a sample, 0 when none, -1 when the program is not a drum
// program, the pad (absolute, 0-127) is outside its pad list, or a read fails.
int pad_has_sample(uintptr_t program, int pad);

// A pad press that let the pad play its own sample, at `now` (monotonic ms); the stock's pad-hit
// selection asks for it once: 1 when one was stored at most 999 ms before, and it is cleared.
void pv_note_press(int abs_pad, uint32_t now);
int pv_take_press(int abs_pad, uint32_t now);
// The pads whose press was consumed: their pressure and release are consumed too (1), the
// release clears the pad's bit.
void pv_swallow(int pad);
int pv_swallowed(int pad, int release);

// The pad dispatch chain's turn in Sample Select: 1 consumed.
BKN_EXPORT int pv_pad_tap(int pad, int press, int release) BKN_WEAK;
// Posted to the UI thread with 0 (B3), 1 (the selected pad) or 2 + n (pad n).
BKN_EXPORT void pv_preview(void* captured) BKN_WEAK;
// The stock pad-hit path's selection of a pad (the call hook "padhit_select"): skipped for a pad
// that played its own sample from Sample Select a moment before, else the mixer views are told
// and the stock selects it.
BKN_EXPORT void padhit_keep_selection(uintptr_t selection, int pad) BKN_WEAK;
BKN_EXPORT void pv_init(uintptr_t base) BKN_WEAK;
