// The Stereo control of a pad (parameter 612): L Mono through St to R Mono, played per voice
// before the EQ, turned with SHIFT + K3 on the Sample screen's second knob view.
#pragma once
#include "core/common.h"

// The stored value's balance: -1 L Mono, 0 St, 1 R Mono.
float stereo_width(float stored);
// The display number 0..100 (50 St) of a stored value, and the stored value of one.
int stereo_number(float stored);
float stereo_value(int number);
// "L Mono", "L30", "St", "R25", "R Mono".
void stereo_text(int number, char* out, size_t size);

// The balance step of the stereo voice-render hook (audio thread): pulls one channel over to the
// other across the block, from the voice's last width to the pad's.
void stereo_balance(uintptr_t voice, uintptr_t instr, const float* params, float* buf, int frames, int fresh);
void stereo_reset_for_tests();

// Keeps the load address and starts the label thread (stereo_ui.cpp).
void stereo_init(uintptr_t base);
void stereo_ui_shift(int held);
int stereo_ui_cc(int controller, int value, int shift);  // 1 consumed
