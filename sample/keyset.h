// Per-pad key roots on the Keys page. Not built yet; absent, every answer is "none".
#pragma once
#include "core/common.h"

uintptr_t keyset_pad_sample(int pad) BKN_LATER;
int keyset_pad_shift(int pad) BKN_LATER;
void keyset_set(uintptr_t sample, int key, int mode, int flag) BKN_LATER;
