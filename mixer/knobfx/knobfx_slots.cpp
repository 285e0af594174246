// The Knob FX slot and the master's eight slots: what lies where, and the moves of performance
// effects and the Knob FX between the visible slots and their hidden homes.
#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/sidecar.h"
#include "mixer/fxdump.h"
#include "mixer/fxmap.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/knobfx/knobfx_state.h"
#include "mixer/perffx.h"

namespace {

constexpr uint32_t kUidColorComp = 0x43434d50u;  // 'CCMP'
constexpr int kColorComp = 3, kFlexBeat = 2;
constexpr int kRowsSeen = 8;  // rows of one uid looked at when the Knob FX comes back
// Flex Beat loads with its sync on and its steps centred.
constexpr int kFlexBeatSync = 2, kFlexBeatStepsFirst = 19, kFlexBeatStepsLast = 34;
constexpr size_t kDescStrings = 7;

std::atomic<int> slot_word{kKnobfxDefault};
knobfx_memory mem;  // stock UI thread only
std::atomic<int> list_insert_flag{0}, dry_next_flag{0};

const knobfx_model* M() { return knobfx_model_in_use(); }
void set_slot(int slot) { slot_word.store(slot, std::memory_order_release); }
void* p(uintptr_t a) { return knobfx_p(a); }

uintptr_t chain_of(uintptr_t program) { return program && M() ? program + M()->program_inserts : 0; }
int slots_of(uintptr_t chain) { return chain && M()->count_inserts ? M()->count_inserts(chain) : 0; }
uintptr_t fx_at(uintptr_t chain, int slot) { return chain && M()->get_insert ? M()->get_insert(chain, slot) : 0; }
int enabled_at(uintptr_t chain, int slot) {
  return chain && M()->insert_enabled ? M()->insert_enabled(chain, slot) & 1 : 0;
}
int scanned(uintptr_t chain) {
  int n = slots_of(chain);
  return n < 0 ? 0 : n > kKnobfxMaxParams ? kKnobfxMaxParams : n;
}
int kind_at(uintptr_t chain, int slot) {
  uintptr_t fx = fx_at(chain, slot);
  return fx ? knobfx_perf_of(knobfx_uid(fx)) : 0;
}

// The master and its chain, the chain only when it reports the eight slots.
uintptr_t master_chain(uintptr_t* master) {
  *master = M() ? knobfx_master() : 0;
  uintptr_t chain = chain_of(*master);
  return slots_of(chain) == kKnobfxSlots ? chain : 0;
}

// A change of a master slot made here: the set-slot hook runs the performance-effect guard
// around it; without that hook the change runs the guard itself, so no stock object keeps an
// effect that left.
template <typename F>
void guarded(uintptr_t chain, int slot, F change) {
  if (M()->setslot_hooked) return change();
  uintptr_t master = knobfx_master();
  perffx_pre(chain, slot, 0);
  change();
  perffx_post(chain, master);
  perffx_flexbeat_keep(chain, master, slot);
}

// Through the stock's own entry: the set-slot hook sees the change.
void clear_slot(uintptr_t chain, int slot) {
  if (M()->set_insert) guarded(chain, slot, [&] { M()->set_insert(chain, slot, 0, 0); });
}

// What an effect takes along when it moves: its kind, table row, enable and parameters.
struct kept_fx {
  uint32_t uid = 0;
  int kind = 0, row = -1, enable = 0, count = 0;
  float values[kKnobfxMaxParams] = {};
};

kept_fx keep(uintptr_t chain, int slot) {
  kept_fx k;
  uintptr_t fx = fx_at(chain, slot);
  k.uid = knobfx_uid(fx);
  k.enable = enabled_at(chain, slot);
  int n = knobfx_fx_count(fx);
  k.count = n < 0 ? 0 : n > kKnobfxMaxParams ? kKnobfxMaxParams : n;
  for (int i = 0; i < k.count; i++)
    if (knobfx_fx_value(fx, i, &k.values[i]) != 0) k.values[i] = 0.0f;
  return k;
}

void write_back(uintptr_t fx, const kept_fx& k) {
  int n = knobfx_fx_count(fx);
  for (int i = 0; i < k.count && i < n; i++) knobfx_fx_set(fx, i, k.values[i]);
}

void store_record(int record, int row, const kept_fx& k) {
  sidecar_fx_params r{};
  r.effect_id = row;
  r.enabled = k.enable;
  r.count = k.count;
  for (int i = 0; i < k.count; i++) r.params[i] = k.values[i];
  sidecar_set_fx(record, &r);
}

// The table row of an effect: looked up on the table owner, or on the object where the rows lie.
int row_of(uintptr_t fx) {
  uintptr_t kfx = knobfx_object();
  if (!kfx || !fx || !M()->row_of) return -1;
  uintptr_t owner = M()->rows_in_object ? kfx : peek_ptr(kfx + M()->kfx_owner);
  return owner ? M()->row_of(owner, fx) : -1;
}

// Loads a described effect into the slot (the descriptor's strings and the name freed after);
// the effect that arrived, or 0.
uintptr_t load_desc(knobfx_desc desc, uintptr_t chain, int slot, int enable) {
  alignas(8) unsigned char name[stock_layout::stock_string_size] = {};
  M()->string_make(uintptr_t(name), "");
  guarded(chain, slot, [&] { M()->load_insert(chain, slot, &desc, 0, uintptr_t(name), 0, enable); });
  M()->string_free(uintptr_t(name));
  uintptr_t strings[kDescStrings];
  memcpy(strings, desc.bytes, sizeof strings);
  for (uintptr_t s : strings)
    if (s) M()->string_free(s);
  return fx_at(chain, slot);
}

// Loads reach the master only through the load hook's trampoline (without it the Knob FX object's
// row load lands in Submix 1): a move checks this before it empties anything.
bool can_load(int kind) {
  const knobfx_model* m = M();
  if (!m || !m->load_insert) return false;
  if (kind == kKnobfxKind) return m->load_row;
  return m->string_make && m->string_free && m->padfx_creator && m->flexbeat_creator && m->effect_creator;
}

uintptr_t perf_load(int kind, uintptr_t chain, int slot, int enable) {
  uintptr_t fx = 0;
  if (can_load(kind)) {
    knobfx_desc d = kind == 1 ? M()->padfx_creator() : kind == kFlexBeat ? M()->flexbeat_creator()
                                                                           : M()->effect_creator(kUidColorComp);
    fx = load_desc(d, chain, slot, enable);
  }
  if (fx && kind == kFlexBeat) {
    knobfx_fx_set(fx, kFlexBeatSync, 1.0f);
    for (int i = kFlexBeatStepsFirst; i <= kFlexBeatStepsLast; i++) knobfx_fx_set(fx, i, 0.5f);
  }
  bkn_log("knobfx: perf effect %d loaded into slot %d (fx %p)\n", kind, slot + 1, p(fx));
  return fx;
}

// The Knob FX from its table row into the slot through the Knob FX object (the Knob FX hooks
// turn that load into one of the master slot); what arrived there, or 0 with the Knob FX off.
uintptr_t kfx_load(int row, uintptr_t chain, int slot, int enable) {
  uintptr_t kfx = knobfx_object();
  if (!kfx || row < 0 || row >= fxdump_kfx_rows(kfx) || !can_load(kKnobfxKind)) {
    bkn_log("knobfx: Knob FX row %d not loaded (%s)\n", row, can_load(kKnobfxKind) ? "out of the table" : "no loads");
    set_slot(-1);
    return 0;
  }
  set_slot(slot);
  guarded(chain, slot, [&] { M()->load_row(kfx, row, enable); });
  uintptr_t fx = fx_at(chain, slot);
  if (!fx) set_slot(-1);
  return fx;
}

// A move refused before it empties a slot: its load could not put the effect anywhere.
bool loads_refused(const char* what, int slot, int kind) {
  if (can_load(kind)) return false;
  bkn_log("knobfx: %s %d refused: effects cannot be loaded (kind %d)\n", what, slot + 1, kind);
  return true;
}

// A move whose load failed has already cleared the slot the effect left: the kept effect goes back
// there with its settings and the side file says so again, or it would be lost outside any undo
// step. A performance effect comes back through its own creator; the Knob FX through the Knob FX
// object's row load, so the object drives the effect that came back.
void put_back(const kept_fx& k, uintptr_t chain, int slot) {
  uintptr_t fx = 0;
  if (k.kind == kKnobfxKind)
    fx = kfx_load(k.row, chain, slot, k.enable);
  else
    fx = perf_load(k.kind, chain, slot, k.enable);
  if (fx) write_back(fx, k);
  bool hidden = slot >= kKnobfxVisible;
  if (k.kind == kKnobfxKind) {
    set_slot(fx ? slot : -1);
    if (fx) sidecar_set_kfx(hidden ? kKnobfxHidden : knobfx_side_state(slot));
    if (fx && hidden) store_record(kKnobfxRecordKfx, k.row, k);
  } else if (fx && hidden) {
    sidecar_set_row(k.kind, kKnobfxRowHidden);
    if (k.kind == kColorComp) store_record(kKnobfxRecordColorComp, -1, k);
  }
  if (fx)
    bkn_log("knobfx: kind %d back in slot %d (fx %p, %d params, enable %d)\n", k.kind, slot + 1, p(fx), k.count,
            k.enable);
  else
    bkn_log("knobfx: kind %d could not go back to slot %d -- the effect is off\n", k.kind, slot + 1);
}

// 1 when a visible slot holds that kind (kind 0: a slot empty or holding no performance effect).
int perf_present(uintptr_t chain, int kind) {
  int n = slots_of(chain) < kKnobfxVisible ? slots_of(chain) : kKnobfxVisible;
  for (int s = 0; s < n; s++)
    if (kind_at(chain, s) == kind) return 1;
  return 0;
}

int first_row_of(uintptr_t kfx, uint32_t uid) {
  int row = -1;
  return fxmap_rows(kfx, uid, &row, 1) > 0 ? row : -1;
}

// The row the Knob FX comes back with: the last seen row while it still holds the effect that left,
// else that effect's first row, else the stock's default.
int choose_row() {
  uintptr_t kfx = knobfx_object();
  if (!kfx) return -1;
  if (mem.last_seen_row < 0) return first_row_of(kfx, kKnobfxUidLpFilter);
  int rows[kRowsSeen];
  int n = fxmap_rows(kfx, mem.last_removed_uid, rows, kRowsSeen);
  if (n <= 0) return first_row_of(kfx, kKnobfxUidLpFilter);
  for (int i = 0; i < n && i < kRowsSeen; i++)
    if (rows[i] == mem.last_seen_row) return mem.last_seen_row;
  return rows[0];
}


}  // namespace

int knobfx_slot() { return slot_word.load(std::memory_order_acquire); }

uintptr_t knobfx_fx() {
  int slot = knobfx_slot();
  return slot >= 0 && M() ? fx_at(chain_of(knobfx_master()), slot) : 0;
}

// The build table names no class word for the chain itself: the master program's class check
// stands for it.
int knobfx_master_on() {
  uintptr_t chain = M() ? chain_of(knobfx_master()) : 0;
  int slot = knobfx_slot();
  return chain && slot >= 0 && enabled_at(chain, slot) ? 1 : 0;
}

int knobfx_perf_slot(int kind) {
  uintptr_t chain = M() ? chain_of(knobfx_master()) : 0;
  int n = scanned(chain);
  for (int s = 0; s < n; s++)
    if (kind_at(chain, s) == kind) return s;
  return -1;
}

int knobfx_any_insert_on(uintptr_t chain) {
  if (!M()) return 0;
  int n = scanned(chain);
  for (int s = 0; s < n; s++)
    if (fx_at(chain, s) && enabled_at(chain, s)) return 1;
  return 0;
}

int knobfx_any_insert(uintptr_t chain) {
  if (!M()) return 0;
  int n = scanned(chain);
  for (int s = 0; s < n; s++)
    if (fx_at(chain, s)) return 1;
  return 0;
}

int knobfx_free_row(int kind) {
  uintptr_t chain = M() ? chain_of(knobfx_master()) : 0;
  if (slots_of(chain) <= 3) return -1;
  int own = kind >= 1 && kind <= kKnobfxKind ? kind - 1 : kKnobfxDefault;
  if (!fx_at(chain, own)) return own;
  for (int s = 0; s < kKnobfxVisible; s++)
    if (!fx_at(chain, s)) return s;
  return -1;
}

int knobfx_add(int kind, int slot) {
  uintptr_t master;
  uintptr_t chain = M() ? master_chain(&master) : 0;
  bool bad = !chain || kind < 1 || kind > kKnobfxKind || slot >= kKnobfxVisible;
  bool on_master = !bad && (kind == kKnobfxKind ? knobfx_slot() >= 0
                                                : perf_present(chain, kind) || fx_at(chain, knobfx_home(kind)));
  if (bad || on_master) {
    bkn_log("knobfx: add %d on row %d refused (ins %p, on the master %d)\n", kind, slot + 1, p(chain), on_master);
    return -1;
  }
  int target = slot < 0 ? knobfx_home(kind) : slot;
  if (fx_at(chain, target)) {
    bkn_log("knobfx: add %d: slot %d is taken\n", kind, target + 1);
    return -2;
  }
  uintptr_t fx;
  if (kind == kKnobfxKind) {
    int row = choose_row();
    bkn_log("knobfx: add Knob FX: table row %d (last seen %d)\n", row, mem.last_seen_row);
    fx = kfx_load(row, chain, target, 1);
    if (fx)
      sidecar_set_kfx(knobfx_side_state(target));
    else
      set_slot(-1);
  } else {
    fx = perf_load(kind, chain, target, 1);
    if (fx && target == knobfx_home(kind)) sidecar_set_row(kind, kKnobfxRowHidden);
  }
  if (fx && target >= kKnobfxVisible) knobfx_hidden_refresh();
  bkn_log("knobfx: add %d into slot %d: fx %p\n", kind, target + 1, p(fx));
  return fx ? 0 : -1;
}

int knobfx_hide(int slot) {
  uintptr_t master;
  uintptr_t chain = M() ? master_chain(&master) : 0;
  uintptr_t fx = chain && slot >= 0 && slot < kKnobfxVisible ? fx_at(chain, slot) : 0;
  int kind = 0, row = -1;
  if (fx && slot == knobfx_slot()) {
    kind = kKnobfxKind;
    row = row_of(fx);
  } else if (fx) {
    kind = knobfx_perf_of(knobfx_uid(fx));
  }
  int home = kind ? knobfx_home(kind) : -1;
  if (!kind || fx_at(chain, home) || (kind == kKnobfxKind && row < 0)) {
    bkn_log("knobfx: hide row %d refused (ins %p, fx %p, kind %d)\n", slot + 1, p(chain), p(fx), kind);
    return -1;
  }
  if (loads_refused("hide row", slot, kind)) return -1;
  kept_fx k = keep(chain, slot);
  k.kind = kind;
  k.row = row;
  clear_slot(chain, slot);
  uintptr_t moved = kind == kKnobfxKind ? kfx_load(row, chain, home, k.enable)
                                        : perf_load(kind, chain, home, k.enable);
  if (!moved) {
    bkn_log("knobfx: hide row %d: load into slot %d failed\n", slot + 1, home + 1);
    put_back(k, chain, slot);
    return -1;
  }
  write_back(moved, k);
  if (kind == kKnobfxKind) {
    sidecar_set_kfx(kKnobfxHidden);
    store_record(kKnobfxRecordKfx, row, k);
  } else {
    sidecar_set_row(kind, kKnobfxRowHidden);
    if (kind == kColorComp) store_record(kKnobfxRecordColorComp, -1, k);
  }
  bkn_log("knobfx: row %d hidden in slot %d (kind %d, %d params, enable %d)\n", slot + 1, home + 1, kind, k.count,
          k.enable);
  return 0;
}

int knobfx_unhide(int kind, int slot) {
  uintptr_t master;
  uintptr_t chain = M() ? master_chain(&master) : 0;
  bool kind_ok = kind >= 1 && kind <= kKnobfxKind;
  int home = kind_ok ? knobfx_home(kind) : -1;
  uintptr_t hidden = chain && kind_ok ? fx_at(chain, home) : 0;
  int row = -1;
  bool ok = hidden && slot >= 0 && slot < kKnobfxVisible && !fx_at(chain, slot);
  if (ok && kind == kKnobfxKind)
    ok = knobfx_slot() == kKnobfxHidden && (row = row_of(hidden)) >= 0;
  else if (ok)
    ok = knobfx_perf_of(knobfx_uid(hidden)) == kind;
  if (!ok) {
    bkn_log("knobfx: unhide %d to row %d refused (ins %p, fx %p)\n", kind, slot + 1, p(chain), p(hidden));
    return -1;
  }
  if (loads_refused("unhide to row", slot, kind)) return -1;
  kept_fx k = keep(chain, home);
  k.kind = kind;
  k.row = row;
  clear_slot(chain, home);
  uintptr_t fx;
  if (kind == kKnobfxKind) {
    fx = kfx_load(row, chain, slot, k.enable);
  } else {
    sidecar_set_row(kind, kKnobfxRowOff);
    fx = perf_load(kind, chain, slot, k.enable);
  }
  if (!fx) {
    bkn_log("knobfx: unhide %d: load into row %d failed\n", kind, slot + 1);
    put_back(k, chain, home);
    return -1;
  }
  write_back(fx, k);
  if (kind == kKnobfxKind) sidecar_set_kfx(knobfx_side_state(slot));
  bkn_log("knobfx: hidden %d moved to row %d (%d params, enable %d)\n", kind, slot + 1, k.count, k.enable);
  return 0;
}

void knobfx_hidden_refresh() {
  uintptr_t master;
  uintptr_t chain = M() ? master_chain(&master) : 0;
  if (!chain) return;
  if (knobfx_slot() == kKnobfxHidden && fx_at(chain, kKnobfxHidden)) {
    int row = row_of(fx_at(chain, kKnobfxHidden));
    if (row >= 0) store_record(kKnobfxRecordKfx, row, keep(chain, kKnobfxHidden));
  }
  const int cc_home = knobfx_home(kColorComp);
  if (sidecar_row(kColorComp) == kKnobfxRowHidden && kind_at(chain, cc_home) == kColorComp)
    store_record(kKnobfxRecordColorComp, -1, keep(chain, cc_home));
}

void knobfx_list_insert(int on) { list_insert_flag.store(on ? 1 : 0); }
void knobfx_dry_next(int on) { dry_next_flag.store(on ? 1 : 0); }

void knobfx_remove_done(uintptr_t manager) {
  mem.removal_group = knobfx_last_group(manager);
  bkn_log("knobfx: Knob FX remove = history group %p\n", p(mem.removal_group));
}

namespace {
void mslots_run(void*) {
  uintptr_t chain = chain_of(knobfx_master());
  int n = chain ? slots_of(chain) : -1;
  bkn_log("knobfx: mslots: %d slots, Knob FX slot %d, keys padfx %d flexbeat %d colorcomp %d kfx %d (tid %ld)\n", n,
          knobfx_slot(), sidecar_row(1), sidecar_row(kFlexBeat), sidecar_row(kColorComp), sidecar_kfx(),
          knobfx_tid());
  for (int s = 0; s < n && s < kKnobfxMaxParams; s++) {
    uintptr_t fx = fx_at(chain, s);
    bkn_log("knobfx: mslots:   slot %d fx %p uid 0x%08x enable %u params %d\n", s + 1, p(fx), knobfx_uid(fx),
            unsigned(enabled_at(chain, s)), fx ? knobfx_fx_count(fx) : 0);
  }
}
}  // namespace

void knobfx_mslots() {
  if (M() && M()->post_to_ui) ui_post(M()->post_to_ui, mslots_run);
}

knobfx_memory& knobfx_mem() { return mem; }
void knobfx_set_slot(int slot) { set_slot(slot); }
int knobfx_list_insert_on() { return list_insert_flag.load(); }
int knobfx_dry_next_on() { return dry_next_flag.load(); }
uintptr_t knobfx_chain_of(uintptr_t program) { return chain_of(program); }
int knobfx_slots_of(uintptr_t chain) { return M() ? slots_of(chain) : 0; }
uintptr_t knobfx_fx_at(uintptr_t chain, int slot) { return M() ? fx_at(chain, slot) : 0; }
int knobfx_enabled_at(uintptr_t chain, int slot) { return M() ? enabled_at(chain, slot) : 0; }
int knobfx_row_of(uintptr_t fx) { return M() ? row_of(fx) : -1; }
int knobfx_perf_present(uintptr_t chain, int kind) { return M() ? perf_present(chain, kind) : 0; }
uintptr_t knobfx_perf_load(int kind, uintptr_t chain, int slot, int enable) {
  return M() ? perf_load(kind, chain, slot, enable) : 0;
}
uintptr_t knobfx_row_load(int row, uintptr_t chain, int slot, int enable) {
  return M() ? kfx_load(row, chain, slot, enable) : 0;
}
void knobfx_clear_slot(uintptr_t chain, int slot) {
  if (M()) clear_slot(chain, slot);
}
