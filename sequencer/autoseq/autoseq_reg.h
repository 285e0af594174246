// The registry's own state as the load, history and save work of the rest values reaches it
// (autoseq.cpp keeps it); nothing outside the module includes this.
#pragma once
#include "sequencer/autoseq/autoseq.h"

int autoseq_used();
autoseq_entry& autoseq_at(int i);
// Whole-entry writes under the entry's counter; a free keeps the entry when another track took it.
void autoseq_rewrite(autoseq_entry& e, uintptr_t track, int param, float rest, int curve, uintptr_t effect);
bool autoseq_free(autoseq_entry& e, uintptr_t track);
void autoseq_shrink();  // the used count after frees, on the owner thread
autoseq_parked* autoseq_parked_mut();
int autoseq_parked_in_use();
void autoseq_parked_clear();
void autoseq_count_bound();
// The lanes of one track registered from the sequences (from history: only lanes parked under its
// name); how many.
int autoseq_load_track(uintptr_t project, uintptr_t current, int position, uintptr_t track, bool history);
void autoseq_own();  // records the calling thread as owner when none is
int autoseq_debug();
const autoseq_stock* autoseq_stock_now();
// The track has at least one entry.
bool autoseq_track_registered(uintptr_t track);
// A track name as it is parked, and whether a parked record holds that name so cut.
void autoseq_cut_name(char (&out)[kAutoseqParkedName], const char* name);
bool autoseq_parked_is(const autoseq_parked& p, const char* name);
int64_t autoseq_now_ns();  // monotonic
uint32_t autoseq_bits(float v);
// The program's current volume through the safe reads; false when unreadable.
bool autoseq_program_volume(uintptr_t program, float* out);
