// Automation rest values. Built so far: the wrap of the stock restore of a track's parameters for
// a sequence, after which the stored pad mutes come back.
#pragma once
#include "core/common.h"

// Installs the wrap once ("autoseq_restore").
void autoseq_init(uintptr_t base);
// What runs after each wrapped restore: the pad mutes (tracks/, which build on this folder) hand
// it over when they start.
void autoseq_use_after_restore(void (*after)(uintptr_t context));

// Not built yet: the automation rest values.
// Registers a lane (param 7 or an insert's parameter 12); its first value is the rest value.
void autoseq_note(uintptr_t track, int param, uintptr_t effect, float value) BKN_LATER;
// 1 and the lane's rest value when it is registered, else 0.
int autoseq_rest(uintptr_t track, int param, float* out) BKN_LATER;
// The tracks that carry rest values (drum tracks, then bus tracks), at most 24: their number.
int autoseq_tracks(uintptr_t out[24]) BKN_LATER;
int autoseq_volume_curve_here(uintptr_t track) BKN_LATER;
void autoseq_volume_step(uintptr_t track, float old_value, float new_value) BKN_LATER;
void autoseq_history_done() BKN_LATER;
