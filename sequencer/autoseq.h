// Automation rest values. Built so far: the wrap of the stock restore of a track's parameters for
// a sequence, after which the stored pad mutes come back.
#pragma once
#include "core/common.h"

// Installs the wrap once ("autoseq_restore").
void autoseq_init(uintptr_t base);
// What runs after each wrapped restore: the pad mutes (tracks/, which build on this folder) hand
// it over when they start.
void autoseq_use_after_restore(void (*after)(uintptr_t context));
