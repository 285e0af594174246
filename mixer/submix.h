// Submixes 2 to 8. Not built yet.
#pragma once
#include "core/common.h"

void submix_touch(uintptr_t program) BKN_LATER;  // wakes the submix a program plays into
void submix_activate(uintptr_t program) BKN_LATER;  // wakes a sleeping submix bus
