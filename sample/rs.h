#pragma once
#include "core/common.h"

// Resample-pad features. Not built yet.
void rs_history(uintptr_t group, int how) BKN_LATER;
