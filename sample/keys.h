// Key roots of programs. Not built yet.
#pragma once
#include "core/common.h"

void keys_root_set(uintptr_t instr, int root) BKN_LATER;
