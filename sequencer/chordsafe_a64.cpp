// Chord-safe Time Correct's wrap of the stock pass and the tree calls it frees nodes with.
#include <cstdint>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/dynsym.h"
#include "core/patch.h"
#include "sequencer/chordsafe.h"
#include "sequencer/recq.h"

namespace {

using pass_fn = int(uintptr_t quantiser, uintptr_t a1, uintptr_t events, uintptr_t moves, uintptr_t erase,
                    uintptr_t a5);
// Stays null until the wrap takes; the last log line reads it as the on or off state.
pass_fn* pass_stock;
int64_t (*snap_stock)(uintptr_t quantiser, int64_t tick);

// The pass snaps through Rec Quantize's redirect when that is in; the groups must snap alike.
int64_t pass_snap(uintptr_t quantiser, int64_t tick) {
  // Asked at every snap, so a redirect that goes in after the init is followed too.
  if (recq_tc_snap_in()) return recq_on_tc_snap(quantiser, tick);
  return snap_stock(quantiser, tick);
}

int on_pass(uintptr_t quantiser, uintptr_t a1, uintptr_t events, uintptr_t moves, uintptr_t erase, uintptr_t a5) {
  // The stock goes first because it fills the move map and erase set that the mend then edits in
  // place. Its result is passed on unchanged.
  const int result = pass_stock(quantiser, a1, events, moves, erase, a5);
  chordsafe_fix(quantiser, events, moves, erase);
  return result;
}

}  // namespace

void chordsafe_init(uintptr_t base, int debug) {
  static bool done;
  // A zero base returns before the latch is set, so a later call with a real base can still
  // install.
  if (done || !base) return;
  done = true;
  chordsafe_stock s{};
  stock_bind(s.evset_find, base, SYM_stock_evset_find);
  stock_bind(snap_stock, base, SYM_stock_snap_tick);
  stock_bind(s.event_push, base, SYM_stock_event_push);
  // Left null without the stock snap, which keeps the wrap out below.
  s.snap = snap_stock ? pass_snap : nullptr;
  // Both are looked up by mangled name in the running process: the standard library's red-black
  // tree erase step and plain operator delete.
  s.rebalance_for_erase = dynsym_fn<uintptr_t (*)(uintptr_t, uintptr_t)>(
      RTLD_DEFAULT, "_ZSt28_Rb_tree_rebalance_for_erasePSt18_Rb_tree_node_baseRS_");
  s.node_free = dynsym_fn<void (*)(uintptr_t)>(RTLD_DEFAULT, "_ZdlPv");
  // Handed over before the wrap goes in, so the first wrapped pass already finds its calls.
  chordsafe_use(s, debug);
  if (s.rebalance_for_erase && s.node_free && s.evset_find && s.snap && s.event_push && stock_has(SYM_stock_tc_pass))
    pass_stock = stock_wrap(base, SYM_stock_tc_pass, on_pass, "chordsafe-tc");
  bkn_log("chordsafe: time correct %s\n", pass_stock ? "on" : "off");
}
