// Submixes 2 to 8. Not built yet.
#pragma once
#include "core/common.h"

void submix_touch(uintptr_t program) BKN_LATER;  // wakes the submix a program plays into
void submix_activate(uintptr_t program) BKN_LATER;  // wakes a sleeping submix bus
// Bus program i (0-based) while the module keeps its own eight buses, else 0; how many it keeps
// (8, or 0).
BKN_EXPORT uintptr_t submix_obj(int index) BKN_LATER;
BKN_EXPORT int submix_obj_count() BKN_LATER;
