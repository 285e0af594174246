// Swing copied with a sequence. Not built yet.
#pragma once
#include "core/common.h"

int rtswing_copy(uintptr_t project, uintptr_t from, uintptr_t to) BKN_LATER;
