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
int autoseq_volume_curve_here(uintptr_t track) BKN_LATER;
void autoseq_volume_step(uintptr_t track, float old_value, float new_value) BKN_LATER;
void autoseq_history_done() BKN_LATER;
