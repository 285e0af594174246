// One swing across the drum tracks: a change of one drum track's swing (strength and pulses),
// or its undo, is written to every other drum track of that sequence; a new track takes its
// source track's swing in every sequence.
#pragma once
#include "core/common.h"

void rtswing_init(uintptr_t base);

struct rtswing_stock {
  uintptr_t (*project)();
  int (*drum_tracks)(uintptr_t tracks[16]);
  uintptr_t (*sequence_at)(uintptr_t project, int index);
  uintptr_t (*event_list)(uintptr_t sequence, uintptr_t track, int zero);
  void (*set_swing)(uintptr_t list, double strength, int64_t pulses);
};
// The stock calls; null turns the module off.
void rtswing_use(const rtswing_stock* stock);

// Before the stock swing command's perform (undo 0) or undo (1) runs: its swing to the other
// drum tracks of the sequence whose drum track holds its list.
void rtswing_command(uintptr_t command, int undo);

// Copies the source track's swing to the new track in every sequence where both have a list:
// the number of sequences copied; 0 when the module is off or the project has no sequences.
int rtswing_copy(uintptr_t project, uintptr_t from, uintptr_t to) BKN_WEAK;
