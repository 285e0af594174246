// Undo history trimming: the oldest undo steps go before the RAM or the internal storage runs out.
#pragma once
#include "core/common.h"

// The steps a free-space trim keeps of `size` with `index` steps that can be undone: half, at
// least 10, and never a redo step or the current one; `size` or more: nothing to trim.
long undotrim_keep(long size, long index);
// The size of the stock's history list (a block list of 24-byte entries, 21 a block, read by
// safe reads from its block pointers at `list`), or -1 when unreadable or above 4,096.
long undotrim_list_size(uintptr_t list);

BKN_EXPORT void undotrim_init(uintptr_t base) BKN_LATER;
