// The load guard; for now its free-memory reading, which other modules use.
#pragma once
#include "core/common.h"

// MemAvailable of /proc/meminfo in MiB, or -1 when it cannot be read.
BKN_EXPORT long loadguard_avail_mib();
// The same reading from a meminfo text, or -1.
long loadguard_mib_of(const char* meminfo);
