// The guard's players in this build: the track's and the clip's, each with its cursor.
#include "core/builds/build.h"
#include "sequencer/cpguard.h"

namespace {
cpguard_stock stock;
}  // namespace

void cpguard_init(uintptr_t base) {
  const auto& t = this_build.traits;
  stock.classes[0][0] = stock_vtable(base, VT_TrackPlayer);
  stock.classes[0][1] = stock_vtable(base, VT_PlayerCursor);
  stock.classes[1][0] = stock_vtable(base, VT_ClipPlayer);
  stock.classes[1][1] = stock_vtable(base, VT_PlayerCursor);
  stock.second = t.player_second;
  stock.slot = t.player_slot;
  stock.clip = t.player_clip;
  cpguard_use(&stock);
}
