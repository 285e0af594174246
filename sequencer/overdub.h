// Looper overdub: with the "Looper" setting on, a Looper take may run past the loop and its file
// is folded onto the loop when the stock loads it; a take on its base pad adds a layer.
#pragma once
#include "core/common.h"

BKN_EXPORT void overdub_init(uintptr_t base);  // the library only (overdub_a64.cpp)
// B3 (14) while the To Seq label is shown toggles the setting: 1 consumed. The painter of
// region 11.
BKN_EXPORT int overdub_note(int note, int velocity);
BKN_EXPORT void overdub_paint(uint32_t* pixels, int stride, int height);
