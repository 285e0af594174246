// Chord-safe Time Correct: after the stock pass has planned its edit, notes of one number that
// land on one snapped tick keep the tones the stock would erase, each on a free tick at most
// 16 ticks after the snapped one. Only the plan changes; the stock makes the undoable edit.
#pragma once
#include "core/common.h"

inline constexpr int kChordsafeMaxRecords = 4096;  // erase set and move map together
inline constexpr int kChordsafeMaxGroups = 256;
inline constexpr int kChordsafeMaxCandidates = 32;
inline constexpr int kChordsafeRoom = 16;  // ticks after the snapped one a tone may take

// The stock calls the pass works through; tests give their own. All are needed.
struct chordsafe_stock {
  // the node of a record equal to `record`, else the set's header
  uintptr_t (*evset_find)(uintptr_t set, const void* record);
  // the snapped tick, as the pass itself snaps
  int64_t (*snap)(uintptr_t quantiser, int64_t tick);
  // adds the move {pair[0] -> pair[1]} (112 bytes)
  void (*event_push)(uintptr_t moves, const void* pair);
  // unlinks a node from the tree of that header: the node to free
  uintptr_t (*rebalance_for_erase)(uintptr_t node, uintptr_t header);
  void (*node_free)(uintptr_t node);
};
void chordsafe_use(const chordsafe_stock& stock, int debug);

// Mends the plan of one pass (its event set, move map and erase set as stock tree objects):
// the number of erased tones kept.
int chordsafe_fix(uintptr_t quantiser, uintptr_t events, uintptr_t moves, uintptr_t erase);

BKN_EXPORT void chordsafe_init(uintptr_t base, int debug);  // chordsafe_a64.cpp
