// Automation rest values. Built so far: the wrap of the stock restore of a track's parameters for
// a sequence, after which the stored pad mutes come back.
#pragma once
#include "core/common.h"

// Installs the wrap once ("autoseq_restore").
void autoseq_init(uintptr_t base);
