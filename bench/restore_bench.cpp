// The rest values' restore hook on the stock's sequencer thread: 8 lanes of one track over a
// clip of 256 event references, restored in turn for a sequence whose list holds all 8 curves
// and for one that holds none (so every other call puts the rest values back), with and without
// the guard's safe reads of the two players.
#include <cstdio>

#include "bench/goal.h"
#include "bench/best_time.h"
#include "sequencer/autoseq/autoseq.h"
#include "sequencer/cpguard.h"
#include "tests/sequencer/autoseq/autoseq_world.h"

namespace {

namespace L = stock_layout;
constexpr double kPeriodNs = 128 / 44100.0 * 1e9;
constexpr int kLanes = 8, kEvents = 256;
constexpr uintptr_t kTrackClass = 0x11110, kCursorClass = 0x33330;
constexpr size_t kSecond = 0x370, kSlot = 0x2e0, kClip = 0x130;

autoseq_stock make_stock() {
  autoseq_stock s{};
  s.apply_param = [](uintptr_t, int, int, float) {};
  s.project = [] { return uintptr_t(0); };
  s.drum_tracks = [](uintptr_t*) { return 0; };
  return s;
}
const autoseq_stock stock = make_stock();
const cpguard_stock guard{{{kTrackClass, kCursorClass}, {0, 0}}, kSecond, kSlot, kClip};
alignas(8) unsigned char player[kSecond + 8];

int lane_param(int i) { return i == 0 ? kAutoseqVolume : 0x600c + 0x1000 * ((i - 1) % 4) + 0x100 * ((i - 1) / 4); }

}  // namespace

void restore_bench() {
  static autoseq_world curves, plain;
  autoseq_world::put(plain.context, L::restore_track, curves.track_id());
  for (int i = 0; i < kEvents; i++) {
    bool point = i % (kEvents / kLanes) == 0;
    curves.add(point ? 2 : 3, point ? 257 : 100, point ? lane_param(i / (kEvents / kLanes)) : 0);
    plain.add(i % 2 ? 2 : 3, i % 2 ? 256 : 100, 7);
  }
  autoseq_world::put(player, 0, kTrackClass);
  autoseq_world::put(player, kSecond, kCursorClass);
  for (autoseq_world* w : {&curves, &plain}) autoseq_world::put(w->slots, L::restore_slot_player, autoseq_world::addr(player) + kSlot);
  autoseq_use(&stock, 0);
  autoseq_enable();
  cpguard_use(&guard);
  for (int i = 0; i < kLanes; i++) autoseq_put(curves.track_id(), lane_param(i), 1, i ? 0x2000 : 0, 0, 0.5f);
  double work = best_ns(100000, [](int i) { (i & 1 ? plain : curves).restore(); });
  double guarded = best_ns(100000, [](int i) {
    const autoseq_world& w = i & 1 ? plain : curves;
    if (cp_restore_safe(w.ctx())) w.restore();
  });
  printf("restore hook, %d lanes over %d events: %.0f ns = %.3f %% of the period; with the guard %.0f ns = %.3f %% "
         "(goal: below 0.5 %%)\n", kLanes, kEvents, work, 100 * work / kPeriodNs, guarded, 100 * guarded / kPeriodNs);
  bench_goal("restore hook", 100 * work / kPeriodNs, "% of the period", 0.5, true);
  bench_goal("restore hook behind the guard", 100 * guarded / kPeriodNs, "% of the period", 0.5, true);
}
