// The Export screen's sequence list: the project's sequences that hold events on a drum track.
// Every stock field is read through the safe reads, so a stale or hostile object only shortens
// the list; the two stock calls come from the caller.
#pragma once
#include <cstdint>

#include "files/export/export_ui.h"

struct export_list_calls {
  uintptr_t (*sequence_at)(uintptr_t project, int index);
  uintptr_t (*event_list)(uintptr_t sequence, uintptr_t track, int zero);
};
struct export_list_found {
  int count, selected, slots;
  uintptr_t current;
  int current_index;  // the current sequence's own number, -1 none
};

// The tempo the render plays: the global tempo while the project's flag is on, else the
// sequence's own; 0 when unreadable or outside 20..999.
float export_seq_tempo(uintptr_t project, uintptr_t sequence);
// Fills `list` from the project's slots (at most 128) in order, with up to 16 drum tracks; the
// current sequence's entry is the selected row (0 when it is not listed).
export_list_found export_list_walk(uintptr_t project, const uintptr_t* tracks, int ntracks,
                                   const export_list_calls* calls, export_seq_entry list[kExportMaxEntries]);
