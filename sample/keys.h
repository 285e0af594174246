#pragma once
#include "core/common.h"

// Key roots of programs. Not built yet.
void keys_root_set(uintptr_t instr, int root) BKN_LATER;
