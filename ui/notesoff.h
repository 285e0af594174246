// The wrap on the stock routine that ends every sounding MIDI note: skipped when nothing sounds,
// else the drum tracks' note tracking is told an all-notes-off pass runs.
#pragma once
#include "core/builds/layout.h"
#include "core/common.h"
#include "core/hook.h"

// 1 when all 16 channel records of the stock note state, laid out as the build says, are idle.
int notesoff_idle(const void* notes, const stock_layout::build_traits& build);

BKN_EXPORT void notesoff_init(uintptr_t base);

// The drum tracks' MIDI note tracking; its installer fills this.
struct notesoff_upper {
  bkn_hook<void(int on)> midiout_alloff;  // +1 while the stock pass runs, then -1
};
notesoff_upper& notesoff_up();
