// Resample-pad features. Not built yet.
#pragma once
#include "core/common.h"

void rs_history(uintptr_t group, int how) BKN_LATER;
