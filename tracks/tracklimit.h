// Sixteen drum tracks, and Half and Double Seq over every track: single stock instructions
// that load a limit or a track count are changed to load a constant.
#pragma once
#include "core/common.h"

BKN_EXPORT void tracklimit_init(uintptr_t base);
// The module's own routine for one limit word: changed only when it holds the stock word
// (0 done or already done, -1 left stock), one log line under `name` either way.
int tracklimit_patch_word(uintptr_t site, uint32_t stock, uint32_t replacement, const char* name);
