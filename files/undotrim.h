// Undo history trimming: the oldest undo steps go before the RAM or the internal storage runs out.
#pragma once
#include "core/common.h"

// The steps a free-space trim keeps of `size` with `index` steps that can be undone: half, at
// least 10, and never a redo step or the current one; `size` or more: nothing to trim.
long undotrim_keep(long size, long index);
// The size of the stock's history list (a block list of 24-byte entries, 21 a block, read by
// safe reads from its block pointers at `list`), or -1 when unreadable or above 4,096.
long undotrim_list_size(uintptr_t list);

// The thresholds (the test setters run on the command-file thread): 0 set, -1 refused (logged).
BKN_EXPORT int undotrim_limit_set(long mib) BKN_WEAK;       // 1..65,536 MiB free on /data
BKN_EXPORT int undotrim_ramlevel_set(long percent) BKN_WEAK;  // 1..100 % RAM level
long undotrim_limit();
int undotrim_ram_percent();
long undotrim_last_trimmed();  // the size a free-space trim left, -1 none yet (or a new limit)
// The stock memory monitor's RAM level 0..1, or -1 unknown; the installer hands the reader over.
void undotrim_use_level(double (*level)());
double undotrim_ram_level();

BKN_EXPORT void undotrim_init(uintptr_t base) BKN_LATER;
