#pragma once
#include "core/common.h"

// Swing copied with a sequence. Not built yet.
int rtswing_copy(uintptr_t project, uintptr_t from, uintptr_t to) BKN_LATER;
