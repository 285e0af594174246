// Rec Quantize, as far as the step screen asks it.
#pragma once
#include "core/common.h"

// Not built yet: the Time Correct values the step screen's grid offers (out holds up to 11), and
// the position in such a list of the last entry whose step is at least that of a value (-1 above
// 14, 0 for an empty list or none).
BKN_EXPORT int recq_step_list(int* out) BKN_LATER;
BKN_EXPORT int recq_pos(const int* list, int count, int value) BKN_LATER;
