// After every project load: the Knob FX slot from the side file, a stock project's Knob FX moved
// from Submix 1 slot 0 onto the master, the hidden homes and the hidden Knob FX restored, and the
// stock's own LP Filter refill of Submix 1 taken out again.
#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/gate.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/sidecar.h"
#include "mixer/fxdump.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/knobfx/knobfx_state.h"
#include "mixer/padmix/padmix.h"
#include "mixer/submix/submix.h"
#include "mixer/vemix.h"
#include "tracks/explode/explode.h"
#include "tracks/newtrack/newtrack.h"
#include "tracks/trkname/trkname.h"

namespace {
namespace L = stock_layout;

// Stands between a project load and the stock's own Knob FX sync. knobfx_on_sync takes the side
// file's state and a look at the master's insert chain, lets knobfx_sync_slot choose the slot,
// stores it with knobfx_set_slot, and then runs migrate, homes, hidden_knobfx and repair as they
// apply before it calls the stock's sync. The later steps read the slot back from knobfx_slot, so
// it has to be stored before they run. Pads are not rerouted on the spot: migrate and repair post
// knobfx_reroute_pads for later.
constexpr int kColorComp = 3;

void* p(uintptr_t a) { return knobfx_p(a); }
long tid() { return knobfx_tid(); }

// The pad instruments of a drum track's program, or -1 for a track that is no drum track.
int pads_of(uintptr_t track, uintptr_t* begin) {
  uintptr_t program = track ? peek_ptr(track + L::track_program) : 0;
  if (!padroute_drum_program(program)) return -1;
  *begin = peek_ptr(program + L::program_pads_begin);
  uintptr_t end = peek_ptr(program + L::program_pads_end);
  // The pad table is an array of 8-byte pointers: begin 0x1000 and end 0x1080 give 128 / 8 = 16
  // pads. A drum program with a null or empty table gives 0, which callers can tell from -1.
  return *begin && end > *begin ? int((end - *begin) / 8) : 0;
}

// An index that can't be read falls back to 1, so a failed read does not pass for Submix 1, whose
// index is 0.
bool on_submix1(uintptr_t instr) {
  return instr && peek_u32(instr + L::instr_out + L::route_type, 0) == kKnobfxRouteSubmix &&
         peek_u32(instr + L::instr_out + L::route_index, 1) == 0;
}

// Some drum track has every pad routed to Submix 1.
bool all_pads_on_submix1() {
  uintptr_t tracks[16];
  int n = padroute_drum_tracks(tracks);
  for (int t = 0; t < n; t++) {
    uintptr_t begin = 0;
    int pads = pads_of(tracks[t], &begin), on = 0;
    for (int i = 0; i < pads; i++) on += on_submix1(peek_ptr(begin + 8 * uintptr_t(i)));
    // One full track is enough. A track with no pads must not count, or 0 == 0 would pass for
    // full.
    if (pads > 0 && on == pads) return true;
  }
  return false;
}

void copy_params(uintptr_t from, uintptr_t to) {
  int n = knobfx_fx_count(from);
  for (int i = 0; i < n && i < kKnobfxMaxParams; i++) {
    float v;
    // A parameter that can't be read keeps the value the freshly loaded effect came with.
    if (knobfx_fx_value(from, i, &v) == 0) knobfx_fx_set(to, i, v);
  }
}

void write_record(uintptr_t fx, const sidecar_fx_params* r) {
  int n = knobfx_fx_count(fx);
  for (int i = 0; i < r->count && i < n && i < kKnobfxMaxParams; i++) knobfx_fx_set(fx, i, r->params[i]);
}

void reroute_later() {
  if (const knobfx_stock* s = knobfx_stock_in_use(); s && s->post) ui_post(s->post, knobfx_reroute_pads);
}

// A stock project: its Knob FX sits in Submix 1 slot 0 and moves to master slot 3.
void migrate(uintptr_t mc) {
  uintptr_t sub1 = knobfx_chain_of(knobfx_submix1());
  uintptr_t from = knobfx_fx_at(sub1, 0), there = knobfx_fx_at(mc, kKnobfxDefault);
  if (there || !from) {
    if (debug_on())
      bkn_log("knobfx: migrate: skip (master slot %d %p, Submix 1 slot 0 %p)\n", kKnobfxDefault, p(there), p(from));
    return;
  }
  int row = knobfx_row_of(from);
  if (row < 0) {
    bkn_log("knobfx: migrate: Submix 1 slot 0 is no Knob FX -- left as is\n");
    return;
  }
  bool all = all_pads_on_submix1();
  // The old enable bit is kept only when some drum track had all its pads on Submix 1; otherwise
  // the effect arrives switched off.
  int enable = all ? knobfx_enabled_at(sub1, 0) : 0;
  uintptr_t fx = knobfx_row_load(row, mc, kKnobfxDefault, enable);
  if (!fx) {
    bkn_log("knobfx: migrate: load into master slot %d failed -- Submix 1 kept\n", kKnobfxDefault);
    return;
  }
  // The old effect is read for the last time here and on the next line. Its slot is cleared after
  // that, and only once the new one has loaded, so a failed load loses nothing.
  copy_params(from, fx);
  int n = knobfx_fx_count(from);
  knobfx_clear_slot(sub1, 0);
  bkn_log("knobfx: migrate: row %d -> master slot %d, %d params, enable %u (%s), Submix 1 slot 0 cleared (tid %ld)\n",
          row, kKnobfxDefault, n, unsigned(enable), all ? "all pads selected" : "not all pads: bypassed", tid());
  reroute_later();
}

// The hidden homes follow the side file's row states; slot 7 holds only the hidden Knob FX.
void homes(uintptr_t mc) {
  for (int kind = 1; kind <= kColorComp; kind++) {
    int home = knobfx_home(kind);
    // A kind the side file calls hidden, and that no visible slot holds, is loaded into its home.
    // Otherwise an occupied home is cleared, so a kind does not sit both in a visible slot and in
    // its home.
    if (sidecar_row(kind) == kKnobfxRowHidden && !knobfx_perf_present(mc, kind)) {
      const sidecar_fx_params* r = kind == kColorComp ? sidecar_fx(kKnobfxRecordColorComp) : nullptr;
      uintptr_t fx = knobfx_perf_load(kind, mc, home, r ? r->enabled : 1);
      if (fx && r) write_record(fx, r);
    } else if (knobfx_fx_at(mc, home)) {
      knobfx_clear_slot(mc, home);
    }
  }
  if (knobfx_slot() != kKnobfxHidden && knobfx_fx_at(mc, kKnobfxHidden)) knobfx_clear_slot(mc, kKnobfxHidden);
}

// A failed load leaves the Knob FX off (slot -1); the side file keeps its record for the next load.
void hidden_knobfx(uintptr_t kfx, uintptr_t mc) {
  const sidecar_fx_params* r = sidecar_fx(kKnobfxRecordKfx);
  if (!r || r->effect_id < 0 || r->effect_id >= fxdump_kfx_rows(kfx)) {
    bkn_log("knobfx: hidden Knob FX row %d out of the table -- not loaded\n", r ? r->effect_id : -1);
    knobfx_set_slot(-1);
    return;
  }
  uintptr_t fx = knobfx_row_load(r->effect_id, mc, kKnobfxHidden, r->enabled);
  if (!fx) {
    bkn_log("knobfx: hidden Knob FX row %d: load into slot %d failed -- Knob FX off\n", r->effect_id,
            kKnobfxHidden + 1);
    return;
  }
  write_record(fx, r);
  bkn_log("knobfx: hidden Knob FX back in slot %d (fx %p)\n", kKnobfxHidden + 1, p(fx));
}

void repair(uintptr_t mc) {
  uintptr_t sub1 = knobfx_chain_of(knobfx_submix1());
  uintptr_t fx = knobfx_fx_at(sub1, 0);
  if (!fx || knobfx_uid(fx) != kKnobfxUidLpFilter) return;
  int found = -1, n = knobfx_slots_of(mc);
  for (int s = 0; s < n && s < kKnobfxSlots && found < 0; s++)
    if (knobfx_fx_at(mc, s) && knobfx_row_of(knobfx_fx_at(mc, s)) >= 0) found = s;
  if (found < 0) {
    bkn_log("knobfx: repair: LP Filter in Submix 1 slot 0 kept (master Knob FX %s)\n", "none");
  } else if (all_pads_on_submix1()) {
    knobfx_clear_slot(sub1, 0);
    bkn_log("knobfx: repair: stock LP Filter refill in Submix 1 slot 0 cleared, Knob FX in master slot %d (tid %ld)\n",
            found, tid());
    reroute_later();
  } else {
    bkn_log("knobfx: repair: LP Filter in Submix 1 slot 0 kept (master Knob FX %s)\n", "found, pads not all on Submix 1");
  }
}

// The history trackers start again with the project loaded.
void reset_history() {
  for (auto fn : {trkname_history, newtrack_history, explode_history, padmix_history}) knobfx_tell(fn, 0, -1);
}
}  // namespace

// Picks the Knob FX slot from the side file's state: -1 stays off, a visible slot is kept if
// row_ok and otherwise becomes kKnobfxDefault, and a state from kKnobfxVisible up needs the full
// chain of kKnobfxSlots or the Knob FX is off. Other negative states, such as the -2 that
// knobfx_side_state gives, mean the default slot, unless the chain was readable and a performance
// effect sits there, which gives -1.
int knobfx_sync_slot(int state, int readable, int perf3, int row_ok, int slots) {
  if (state == -1) return -1;
  if (state >= 0 && state < kKnobfxVisible) return row_ok ? state : kKnobfxDefault;
  if (state >= kKnobfxVisible) return slots == kKnobfxSlots ? kKnobfxHidden : -1;
  return readable && perf3 ? -1 : kKnobfxDefault;
}

void knobfx_on_sync(uintptr_t kfx, uint64_t flag) {
  const knobfx_stock* st = knobfx_stock_in_use();
  if (!st->hooks_on || !kfx) {
    reset_history();
    return st->sync(kfx, flag);
  }
  knobfx_cache_object(kfx);
  int state = sidecar_kfx();
  uintptr_t master = knobfx_master(), mc = knobfx_chain_of(master);
  int n = knobfx_slots_of(mc);
  bool readable = mc && n > 0;
  int perf3 = readable && n > kKnobfxDefault ? knobfx_perf_of(knobfx_uid(knobfx_fx_at(mc, kKnobfxDefault))) != 0 : 0;
  int row_ok = readable && state >= 0 && state < kKnobfxVisible && knobfx_row_of(knobfx_fx_at(mc, state)) >= 0;
  if (state >= 0 && state < kKnobfxVisible && !row_ok)
    bkn_log("knobfx: sidecar row %d holds no Knob FX -- the xpj wins, row %d\n", state, kKnobfxDefault);
  int slot = knobfx_sync_slot(state, readable, perf3, row_ok, n);
  knobfx_set_slot(slot);
  knobfx_memory& mem = knobfx_mem();
  bool accepted = (row_ok && state == slot) || (state >= kKnobfxVisible && slot == kKnobfxHidden);
  // Remembers the slot only when the side file's own choice was taken. State -1 gives slot -1, and
  // the memory then holds kKnobfxDefault rather than -1.
  mem.last_slot = accepted ? slot : kKnobfxDefault;
  mem.removal_group = 0;
  reset_history();

  long bus_tracks = submix_bus_tracks(sidecar_project());
  // All three must hold. A project without a side file but with 2 submix tracks is taken for a mod
  // project, and its Submix 1 is not migrated.
  bool stock_project = state == kKnobfxSideDefault && bus_tracks < 2 && !sidecar_found();
  if (debug_on())
    bkn_log("knobfx: load sync flag %u row %d tid %ld, submix tracks %ld\n", unsigned(flag),
            int(int32_t(peek_u32(kfx + st->kfx_row, uint32_t(-1)))), tid(), bus_tracks);
  if (!stock_project && state == kKnobfxSideDefault)
    bkn_log("knobfx: no sidecar, %ld submix tracks: a mod project, no migration\n", bus_tracks);
  if (mc && stock_project) migrate(mc);
  if (mc && n == kKnobfxSlots) {
    homes(mc);
    if (knobfx_slot() == kKnobfxHidden) hidden_knobfx(kfx, mc);
  }
  if (mc) repair(mc);

  if (vemix_kfx) vemix_kfx(kfx);
  st->sync(kfx, flag);
  // Read again because hidden_knobfx may have turned the Knob FX off since the slot was chosen.
  int ks = knobfx_slot();
  uintptr_t fx = ks >= 0 ? knobfx_fx_at(mc, ks) : 0;
  if (!fx) return;
  if (ks < kKnobfxVisible) knobfx_plugin_labels(kfx, fx);
  knobfx_drive(kfx, master, mc, ks);
}

void knobfx_reroute_pads(void*) {
  const knobfx_stock* s = knobfx_stock_in_use();
  uintptr_t tracks[16];
  int n = padroute_drum_tracks(tracks), moved = 0, drums = 0;
  for (int t = 0; t < n && s && s->set_output_route; t++) {
    uintptr_t begin = 0;
    int pads = pads_of(tracks[t], &begin);
    // pads is -1 for a track that is no drum track, so a drum track without pads still counts.
    drums += pads >= 0;
    for (int i = 0; i < pads; i++) {
      uintptr_t instr = peek_ptr(begin + 8 * uintptr_t(i));
      if (!on_submix1(instr)) continue;
      alignas(8) unsigned char route[L::route_size];
      knobfx_route(uintptr_t(route), 0, 0);
      s->set_output_route(instr + L::instr_out, route);
      moved++;
    }
  }
  bkn_log("knobfx: migrate: %d pad route(s) Submix 1 -> Track (%d drum tracks, tid %ld)\n", moved, drums, tid());
}
