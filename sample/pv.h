// What the sample preview knows of pads.
#pragma once
#include "core/common.h"

// 1 when one of the pad's 8 layers holds a sample, 0 when none, -1 when the program is not a drum
// program, the pad (absolute, 0-127) is outside its pad list, or a read fails.
int pad_has_sample(uintptr_t program, int pad);
