// The guard of the stock sequence restore: the restore is skipped when the players its first clip
// slot leads to do not carry the class words of a player.
#pragma once
#include "core/common.h"

struct cpguard_stock {
  uintptr_t classes[2][2];  // the two accepted pairs: a player's class word and its cursor's
  size_t second;            // the cursor's class word, from the player's start
  size_t slot, clip;        // where the slot's and the clip's player links point into a player
};

// Stores the stock load address and this build's players for the guard's reads.
void cpguard_init(uintptr_t base);
void cpguard_use(const cpguard_stock* stock);
// 1 safe, 0 skip (counted).
int cp_restore_safe(uintptr_t context);
// The skips since the last call; starts counting again from 0.
BKN_EXPORT int cpguard_skips();
