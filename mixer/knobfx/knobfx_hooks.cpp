// The stock Knob FX object's hooks: its reads and loads of "its" slot (slot 0 of Submix 1) go to
// the master's Knob FX slot, its bypass becomes that slot's enable, its route writers are only
// reported, every change of a master slot keeps the Knob FX slot and the performance rows
// right, and the undo popups show the history's counts.
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/gate.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "core/sidecar.h"
#include "mixer/colorcomp.h"
#include "mixer/fxmap.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/knobfx/knobfx_state.h"
#include "mixer/perffx.h"

namespace {
namespace L = stock_layout;

// As many pads as the 16-byte pad set has bits.
constexpr int kPads = 128;

// Null until knobfx_init hands the table over. The caller tests below check for that; the hooks
// themselves run only after the hand-over and do not.
const knobfx_stock* S() { return knobfx_stock_in_use(); }
void* p(uintptr_t a) { return knobfx_p(a); }

// A zero entry stands for a call the build does not list and is skipped, so it can match no
// caller.
bool is_one_of(uintptr_t caller, const uintptr_t* rets, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (rets[i] && caller == rets[i]) return true;
  return false;
}
bool slot_read(uintptr_t c) { return S() && is_one_of(c, S()->ret_slot_read, 3); }
bool enable_read(uintptr_t c) { return S() && is_one_of(c, S()->ret_enable_read, 2); }
bool list_site(uintptr_t c) { return S() && is_one_of(c, S()->ret_list, 4); }
// Gives the master row being refilled, 1 to 3, or 0 for another caller. A match with ret_refill[1]
// gives 2, which is slot index 1 and also the kind number that row takes.
int refill_row(uintptr_t c) {
  for (int r = 0; S() && r < 3; r++)
    if (S()->ret_refill[r] && c == S()->ret_refill[r]) return r + 1;
  return 0;
}

// The hooks below take 0 from here as the sign to leave the call to the stock.
uintptr_t master_chain() { return knobfx_chain_of(knobfx_master()); }

// The refill dummy effect: a class table whose one entry, the one the stock refill asks of an
// effect, answers a zeroed 16-byte value.
struct zero16 {
  // On AArch64 a struct of two 64-bit integers is returned in x0 and x1, so the caller finds zeros
  // in both registers.
  uint64_t a, b;
};
zero16 dummy_op(uintptr_t) { return {0, 0}; }
struct dummy_table {
  // The table ends at the one entry filled in; those before it are null. The dummy can thus stand
  // in only where that single entry is called.
  const void* entries[L::effect_refill_slot + 1] = {};
  dummy_table() { entries[L::effect_refill_slot] = reinterpret_cast<const void*>(dummy_op); }
};
const dummy_table dummy_vtable;
// Laid out like the start of a C++ object with virtual functions: its first word points to the
// class table. It is static, so the address handed to the stock stays valid.
struct {
  const void* const* vt = dummy_vtable.entries;
} dummy_effect;
}  // namespace

// Ties the Knob FX object to the effect now in its master slot: attaches it to the master, then
// registers its listener on the effect. Needs a nonzero kfx, which the caller checks.
void knobfx_drive(uintptr_t kfx, uintptr_t master, uintptr_t chain, int slot) {
  if (S()->attach) S()->attach(kfx, master);
  // Read after the attach call, so that the test below sees the effect pointer as that call leaves
  // it. The listener is added only if it is the very effect in the slot.
  uintptr_t copy = peek_ptr(kfx + S()->kfx_effect);
  if (!copy || copy != knobfx_fx_at(chain, slot) || !S()->listen) return;
  S()->listen(copy + L::effect_listeners, kfx + S()->kfx_listener, 1);
  if (debug_on()) bkn_log("knobfx: copy sync listener on fx %p (tid %ld)\n", p(copy), knobfx_tid());
}

void knobfx_plugin_labels(uintptr_t kfx, uintptr_t effect) {
  int row = knobfx_row_of(effect);
  if (row <= kKnobfxPluginRows) return;
  if (int n = fxmap_plugin_labels(kfx, row, effect); n > 0)
    bkn_log("knobfx: plugin row %d: %d knob labels from its params\n", row, n);
}

uintptr_t knobfx_on_getfx(uintptr_t caller, uintptr_t chain, int slot) {
  if (!S()->hooks_on) return S()->get_insert(chain, slot);
  // The stock object asks for its own slot. The chain and slot it passes are dropped for the
  // master chain and the Knob FX slot; other callers get what they asked for.
  if (slot_read(caller)) {
    uintptr_t mc = master_chain();
    if (!mc) return S()->get_insert(chain, slot);
    int ks = knobfx_slot();
    // With the Knob FX off the answer is the one an empty slot gives, and slot -1 is not passed to
    // the stock.
    return ks < 0 ? 0 : S()->get_insert(mc, ks);
  }
  uintptr_t fx = S()->get_insert(chain, slot);
  if (!fx && S()->ret_row2 && caller == S()->ret_row2) {
    bkn_log("knobfx: refill reads empty row 2 -- stand-in\n");
    return uintptr_t(&dummy_effect);
  }
  return fx;
}

int knobfx_on_geten(uintptr_t caller, uintptr_t chain, int slot) {
  // Zero covers three cases alike: the hooks are off, the caller is not one of the two enable
  // reads, or there is no master. In each the stock answers for the chain and slot given.
  uintptr_t mc = S()->hooks_on && enable_read(caller) ? master_chain() : 0;
  if (!mc) return S()->insert_enabled(chain, slot);
  int ks = knobfx_slot();
  return ks < 0 ? 0 : S()->insert_enabled(mc, ks) & 1;
}

// Runs on each change of an insert slot. For the master it notes the old effect, lets the stock
// make the change, then brings the side file's row states, the hidden homes and the Knob FX slot
// into line with the result.
void knobfx_on_setslot(uintptr_t caller, uintptr_t chain, int slot, uintptr_t effect, int enable) {
  uintptr_t kfx = knobfx_object(), master = kfx ? knobfx_master() : 0;
  uintptr_t mc = knobfx_chain_of(master);
  if (!kfx || !mc || chain != mc) {
    if (kfx && slot == 0 && chain && chain == knobfx_chain_of(knobfx_input())) {
      // The input's slot 0 is filled switched off whatever the caller asked, since the Knob FX is
      // heard from the master.
      enable = 0;
      // The hold is filled before the stock places the effect, so that it is already there when
      // the audio thread first meets the effect.
      if (effect && knobfx_dry_next_on()) knobfx_hold_fill(1, effect, 0);
    }
    if (colorcomp_slot_pre) colorcomp_slot_pre(chain, slot, effect);
    S()->set_insert(chain, slot, effect, enable);
    if (kfx && debug_on() && slot == 0 && chain && chain == knobfx_chain_of(knobfx_submix1()))
      bkn_log("knobfx: Submix 1 slot 0 set (fx %p, caller 0x%lx)\n", p(effect), caller);
    return;
  }
  // While the side file is busy the row states are left as they are: the visible-row block is
  // skipped and the old kind counts as 0.
  const bool loading = sidecar_busy();
  // Read before the stock call below, after which the slot holds the new effect and the old one's
  // uid can no longer be asked through it.
  uintptr_t old = S()->get_insert(chain, slot);
  uint32_t old_uid = old ? knobfx_uid(old) : 0;
  int old_kind = loading ? 0 : knobfx_perf_of(old_uid);
  if (effect && knobfx_dry_next_on() && slot == knobfx_slot()) knobfx_hold_fill(0, effect, uint32_t(enable & 1));
  perffx_pre(chain, slot, effect);
  S()->set_insert(chain, slot, effect, enable);
  perffx_post(chain, master);
  perffx_flexbeat_keep(chain, master, slot);

  if (slot >= 0 && slot < kKnobfxVisible && !loading) {
    int kind = effect ? knobfx_perf_of(knobfx_uid(effect)) : 0;
    if (kind >= 1 && kind <= 3) {
      sidecar_set_row(kind, kKnobfxRowOn);
      // Kind 2 has its home at 5. If it now sits in a visible slot and slot 5 holds that kind too,
      // the hidden one is dropped, leaving one copy. The slot count is checked first, as a chain
      // may end before the home.
      int home = knobfx_home(kind);
      if (knobfx_slots_of(chain) > home && knobfx_perf_of(knobfx_uid(knobfx_fx_at(chain, home))) == kind) {
        // Goes through the model's entry, so with the set hook in this function runs again for the
        // home slot. That inner call has no effect to place and its slot is not visible, so it
        // does not come back to this block.
        knobfx_model_in_use()->set_insert(chain, home, 0, 0);
        bkn_log("knobfx: hidden copy of perf effect %d (slot %d) dropped: it is on a row\n", kind, home + 1);
      }
    }
    // A row is marked off only when its kind has left the chain altogether. Replaced by the same
    // kind, or still present in another slot, it keeps its state.
    if (old_kind >= 1 && old_kind <= 3 && old_kind != kind && !knobfx_perf_present(chain, old_kind))
      sidecar_set_row(old_kind, kKnobfxRowOff);
  }

  knobfx_memory& m = knobfx_mem();
  int ks = knobfx_slot();
  // The Knob FX slot was emptied. The row, slot and uid are remembered before leaving, because the
  // Undo test below recognises a returning effect by them.
  if (slot == ks && !effect) {
    m.last_seen_row = int(int32_t(peek_u32(kfx + S()->kfx_row, uint32_t(-1))));
    knobfx_set_slot(-1);
    m.last_slot = slot;
    m.last_removed_uid = old_uid;
    sidecar_set_kfx(kKnobfxSideOff);
    return;
  }
  // An effect counts as the Knob FX coming back only if everything fits: same slot, same uid, a
  // Knob FX table row, and an undo group equal to the recorded removal's. The same effect picked
  // from the insert list into that slot stays an ordinary insert.
  if (ks < 0 && effect && slot == m.last_slot && !knobfx_list_insert_on() && !list_site(caller) &&
      knobfx_uid(effect) == m.last_removed_uid && m.removal_group && m.removal_group == knobfx_undo_group() &&
      knobfx_row_of(effect) >= 0) {
    knobfx_set_slot(slot);
    sidecar_set_kfx(knobfx_side_state(slot));
    bkn_log("knobfx: Knob FX back in slot %d by Undo (fx %p)\n", slot + 1, p(effect));
  }
  // Asked afresh and not taken from ks, which is still -1 when the Undo branch above has just set
  // the slot.
  if (slot != knobfx_slot()) return;
  knobfx_drive(kfx, master, chain, slot);
  if (debug_on())
    bkn_log("knobfx: set slot %d fx %p (caller 0x%lx, Knob FX slot %d)\n", slot, p(effect), caller, knobfx_slot());
}

uintptr_t knobfx_on_load(uintptr_t caller, uintptr_t owner, long slot, const knobfx_desc* desc, uint64_t zero,
                         uintptr_t name, uint64_t zero2, long enable) {
  uintptr_t master = knobfx_master(), mc = knobfx_chain_of(master);
  // Two stock callers are treated apart: a refill of a master row, which may be refused, and the
  // FX Select choice, which is sent to the master. Other loads pass through unchanged.
  if (int r = refill_row(caller); r && mc && owner == mc) {
    int state = sidecar_row(r);
    bool elsewhere = false;
    int n = knobfx_slots_of(mc);
    // Looks for the row's kind in the other slots. For row 2 it skips slot 1 and finds, say, a
    // hidden Flex Beat at slot 5; refilling would then make a second one.
    for (int s = 0; s < n && s < kKnobfxSlots; s++)
      if (s != r - 1 && knobfx_perf_of(knobfx_uid(knobfx_fx_at(mc, s))) == r) elsewhere = true;
    if (state == kKnobfxRowOff || state == kKnobfxRowHidden || elsewhere) {
      bkn_log("knobfx: refill of master row %d blocked (sidecar %d, or on another row)\n", r, state);
      return 0;
    }
  } else if (S()->ret_fx_select && caller == S()->ret_fx_select) {
    if (!mc) {
      bkn_log("knobfx: load: no master -- stock Submix 1 slot %ld\n", slot);
      return S()->load_insert(owner, slot, desc, zero, name, zero2, enable);
    }
    int ks = knobfx_slot();
    if (ks < 0) {
      bkn_log("knobfx: no Knob FX on the master -- FX Select choice not loaded\n");
      return 0;
    }
    // Owner and slot are replaced by the master chain and the Knob FX slot; the descriptor, name
    // and enable go on as the stock gave them.
    uintptr_t fx = S()->load_insert(mc, ks, desc, zero, name, zero2, enable);
    bkn_log("knobfx: effect loaded into master slot %d (fx %p, enable %u)\n", ks, p(fx), unsigned(enable));
    if (fx && knobfx_object()) knobfx_plugin_labels(knobfx_object(), fx);
    return fx;
  }
  return S()->load_insert(owner, slot, desc, zero, name, zero2, enable);
}

void knobfx_on_bypass(uintptr_t kfx, int bypass) {
  uintptr_t mc = master_chain();
  if (!mc) return S()->set_bypass(kfx, bypass);
  int ks = knobfx_slot();
  if (ks < 0) {
    bkn_log("knobfx: bypass: no Knob FX on the master\n");
    return;
  }
  // Bypass and enable are opposites: bypass 1 switches the slot off, 0 switches it on. The input's
  // slot 0 is switched off in both cases.
  S()->set_insert_enabled(mc, ks, !bypass);
  if (uintptr_t in = knobfx_chain_of(knobfx_input())) S()->set_insert_enabled(in, 0, 0);
  bkn_log("knobfx: bypass %u (master slot %d)\n", unsigned(bypass & 1), ks);
}

void knobfx_on_recin(uintptr_t kfx, int on) {
  if (!master_chain()) return S()->record_input(kfx, on);
  // With a master the stock's record-input body does not run and `on` has no effect: the input's
  // slot 0 is switched off either way.
  if (uintptr_t in = knobfx_chain_of(knobfx_input())) S()->set_insert_enabled(in, 0, 0);
}

namespace {
bool refreshing;  // the stock refresh runs for a bypassed Knob FX (UI thread)
}

int knobfx_on_bypassed(uintptr_t kfx) {
  uintptr_t mc = master_chain();
  if (!mc) return S()->bypassed(kfx);
  int ks = knobfx_slot();
  // Reports "not bypassed" during the first of the two refresh passes, so the stock refresh treats
  // the knobs as those of a running effect.
  if (refreshing && ks >= 0) return 0;
  return ks < 0 ? 1 : !(S()->insert_enabled(mc, ks) & 1);
}

void knobfx_on_knobs_refresh(uintptr_t kfx) {
  // A bypassed Knob FX is refreshed twice: first with the flag raised, then below with its true
  // state, which therefore has the last word. The flag also keeps a nested refresh from starting
  // another double pass.
  if (master_chain() && !refreshing && knobfx_slot() >= 0 && knobfx_on_bypassed(kfx)) {
    refreshing = true;
    S()->knobs_refresh(kfx);
    refreshing = false;
  }
  S()->knobs_refresh(kfx);
}

void knobfx_on_padsel(uintptr_t sub, const uint8_t* set) {
  static const uint8_t kAllPads[16] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                       0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
  uintptr_t kfx = knobfx_object();
  // The page lies inside the Knob FX object at a fixed offset, so subtracting that offset
  // identifies it. It gets a set with all 128 bits on; a page of another object keeps its own.
  S()->pad_select(sub, kfx && sub - S()->kfx_pad_page == kfx ? kAllPads : set);
}

namespace {
// The one pad a writer is given, taken modulo 128 into 0..127.
int one_pad(int pad) { return (pad % kPads + kPads) % kPads; }

// Counts the pads (all: -1, or the one given) whose route differs from what the stock writer would
// write: Submix 1 for a pad in the Knob FX's pad set, the default Out otherwise.
int kept_routes(uintptr_t drum, int pad) {
  if (!padroute_drum_program(drum)) return 0;
  // Stays zero without a Knob FX object, and then the default Out is expected for each pad.
  uint8_t set[16] = {};
  if (uintptr_t kfx = knobfx_object()) peek_bytes(set, kfx + S()->kfx_padset, sizeof set);
  uintptr_t begin = peek_ptr(drum + L::program_pads_begin), end = peek_ptr(drum + L::program_pads_end);
  int n = begin && end > begin ? int((end - begin) / 8) : 0;
  int kept = 0;
  for (int i = pad < 0 ? 0 : pad; i < n && i < kPads; i++) {
    uintptr_t instr = peek_ptr(begin + 8 * uintptr_t(i));
    int type = instr ? int(peek_u32(instr + L::instr_out + L::route_type, 0)) : 0;
    int index = instr ? int(peek_u32(instr + L::instr_out + L::route_index, 0)) : 0;
    // One bit per pad, lowest bit first: pad 10 is bit 2 of byte 1.
    int want = (set[i / 8] >> (i % 8)) & 1 ? kKnobfxRouteSubmix : kKnobfxRouteOut;
    if (instr && (type != want || index != 0)) {
      kept++;
      if (debug_on()) bkn_log("knobfx: pad %d route %d/%d kept (stock: %d/0)\n", i, type, index, want);
    }
    if (pad >= 0) break;
  }
  return kept;
}
}  // namespace

// The stock body is not called, so the pads keep the routes they have; the count serves the debug
// log.
void knobfx_on_routes(uintptr_t owner) {
  int kept = kept_routes(owner, -1);
  if (debug_on()) bkn_log("knobfx: route writer (all pads) suppressed, %d route(s) kept\n", kept);
}

void knobfx_on_v16(uintptr_t owner, int pad) {
  pad = one_pad(pad);
  int kept = kept_routes(owner, pad);
  if (debug_on()) bkn_log("knobfx: route writer v16 pad %d suppressed, %d kept\n", pad, kept);
}

void knobfx_on_plv10(uintptr_t owner, int pad) {
  pad = one_pad(pad);
  int kept = kept_routes(owner, pad);
  if (debug_on()) bkn_log("knobfx: route writer PL_v10 pad %d suppressed, %d kept\n", pad, kept);
}

int knobfx_undo_suffix(char* out, size_t n, long size, long position, int group_open, uint32_t busy) {
  // Refuses a size of -1 from an unreadable history as well as an empty one. A position equal to
  // the size is allowed and means nothing is left to redo.
  if (!out || !n || group_open || busy || size < 1 || position < 0 || position > size) return -1;
  // With 10 steps and the position at 7 the text is " 3/10".
  snprintf(out, n, " %ld/%ld", size - position, size);
  return 0;
}

void knobfx_on_undocount(uint64_t* regs) {
  uintptr_t m = knobfx_manager_running();
  if (!m || !S()->string_append || !S()->string_make) return;
  char suffix[48];
  // An unreadable busy word reads as 1, so in doubt the popup keeps its plain title.
  if (knobfx_undo_suffix(suffix, sizeof suffix, knobfx_history_size(m), long(peek_ptr(m + L::cmdmgr_position)),
                         peek_ptr(m + L::cmdmgr_open_group) != 0, peek_u32(m + L::cmdmgr_busy, 1)) != 0)
    return;
  // Room for a stock string built in place. It is released after the append; the title, which
  // belongs to the popup's caller, is only extended.
  alignas(8) unsigned char more[L::stock_string_size] = {};
  S()->string_make(uintptr_t(more), suffix);
  S()->string_append(uintptr_t(regs[1]), uintptr_t(more));
  S()->string_free(uintptr_t(more));
  if (debug_on()) {
    char title[64], text[96];
    peek_string(uintptr_t(regs[1]), title, sizeof title);
    peek_string(uintptr_t(regs[2]), text, sizeof text);
    bkn_log("knobfx: undo popup gains \"%s\": \"%s\" / \"%s\"\n", suffix, title, text);
  }
}
