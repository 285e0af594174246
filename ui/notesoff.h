// The wrap on the stock routine that ends every sounding MIDI note: skipped when nothing sounds,
// else the drum tracks' note tracking is told an all-notes-off pass runs.
#pragma once
#include "core/common.h"

// 1 when all 16 channel records of the stock note state are idle.
int notesoff_idle(const void* notes);

BKN_EXPORT void notesoff_init(uintptr_t base);
