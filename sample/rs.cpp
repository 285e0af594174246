/*
 * Wraps the stock's resample render so that one pad can be rendered to another, calling the stock
 * through the table S. In pad mode a destination push makes prepare keep the source pad's
 * settings, set neutral ones and narrow the effects; the first render call inside that push is
 * then swapped for the kind 3 form. When the render is done, finish puts the source back and gives
 * the kept settings to the destination, and a memo lets a redo apply them again. Atomics carry the
 * state between the UI thread and the rendering thread. rs_use must come before the pad, render
 * and done handlers, which use S untested.
 */
#include "sample/rs.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"

namespace L = stock_layout;

namespace {
// How long a further pad push is ignored: up to 60 s once the render has started, 5 s while it has
// not.
constexpr uint32_t kStartedBusyMs = 60000, kWaitingBusyMs = 5000;
constexpr int kMaxSlot = 63, kMaxSets = 10, kPads = 128, kPadFxKind = 1;
// Used both as the level of a pad rendered without effects and as the kept level when the gain
// cannot be read.
constexpr float kMinus3dB = 0.70794576f;
constexpr uint32_t kMasterRoute[4] = {0, 0, 3, 0};

const rs_stock* S;

// The render state, shared by the UI thread and the thread that renders.
std::atomic<uint32_t> press_time{0}, tail{0};
// active spans prepare to finish. armed lets one render call be swapped, and swapped tells that it
// was. fx means effects are printed into the render. master_tap lets one pad event be sent to the
// master.
std::atomic<int> started{0}, active{0}, armed{0}, swapped{0}, fx{0}, flag_a{0}, master_tap{0};
std::atomic<int> kind3_failed{0};  // the swapped render answered that it did not start
std::atomic<int> src_pad{-1};
std::atomic<uintptr_t> src_instr{0}, src_program{0}, press_track{0};
std::atomic<int> mute_override{0}, program_muted{0};
rs_kept kept;  // written before active is set, read after

// One narrowed chain: its object, the address of its mask byte and the value finish writes back.
struct saved_set {
  uintptr_t chain, mask;
  uint8_t old;
};
saved_set sets[kMaxSets];
int set_count;

// What the last finished pad render gave its destination, keyed by its command group for
// rs_history. level tells whether the kept level belongs to it.
struct remembered {
  uintptr_t group, instr;
  int pad, level;
  rs_kept kept;
} memo;

void* P(uintptr_t v) { return reinterpret_cast<void*>(v); }

// Compares addresses only, so a track that has since been deleted is not read. The callback gets
// no size and must write at most 16 entries.
bool in_drum_tracks(uintptr_t track) {
  uintptr_t tracks[16];
  int n = track && S->drum_tracks ? S->drum_tracks(tracks) : 0;
  for (int i = 0; i < n; i++)
    if (tracks[i] == track) return true;
  return false;
}

uintptr_t project_of(uintptr_t controller) { return controller ? peek_ptr(controller + L::rsctl_project) : 0; }

// The source program: the press track's when it is a drum track, else the first track's of the
// project; only a drum program counts.
uintptr_t source_program(uintptr_t project) {
  uintptr_t track = press_track.load();
  if (!in_drum_tracks(track)) {
    uintptr_t begin = project ? peek_ptr(project + L::project_tracks) : 0;
    track = begin ? peek_ptr(begin) : 0;
  }
  uintptr_t program = track ? peek_ptr(track + L::track_program) : 0;
  // Without a known drum vtable no program is accepted.
  return program && S->drum_vtable && peek_ptr(program) == S->drum_vtable ? program : 0;
}

uintptr_t pad_instr(uintptr_t program, int pad) {
  if (!program || pad < 0 || pad >= kPads) return 0;
  uintptr_t begin = peek_ptr(program + L::program_pads_begin), end = peek_ptr(program + L::program_pads_end);
  // Rejects an empty list as well as a missing one, and keeps the subtraction from wrapping.
  if (!begin || end <= begin || uintptr_t(pad) >= (end - begin) / 8) return 0;
  return peek_ptr(begin + 8 * uintptr_t(pad));
}

float peek_float(uintptr_t at, float dflt) {
  float v;
  return peek_bytes(&v, at, 4) == 0 ? v : dflt;
}

// The route comes from the caller, which has already refused the pad if it could not be read.
// Other cells that cannot be read get a default instead.
void read_kept(uintptr_t instr, const uint8_t route[32], rs_kept* k) {
  k->trigger = peek_u32(instr + L::instr_trigger, 0);
  memcpy(k->route, route, 32);
  for (int i = 0; i < 4; i++) {
    k->ints[i] = peek_u32(instr + L::instr_slot_ints + L::cell_stride * uintptr_t(i), 0);
    // Slot floats are kept as raw bits, so apply writes back exactly the same value.
    k->values[i] = peek_u32(instr + L::instr_slot_floats + L::cell_stride * uintptr_t(i), 0);
  }
  k->param = peek_float(instr + L::instr_param_cell, 1.0f);
  k->int_cell = int32_t(peek_u32(instr + L::instr_int_cell, 0));
  k->poly = peek_u32(instr + L::instr_polymono, 1);
  k->level = peek_float(instr + L::instr_gain, kMinus3dB);
  int32_t root;
  // -1 marks a root that could not be read; apply then leaves the key root alone.
  k->keys_root = peek_bytes(&root, instr + L::instr_key_root, 4) == 0 ? root : -1;
}

bool route_is(uintptr_t cell, const void* first16) {
  uint8_t now[16];
  // A cell that cannot be read counts as different, so apply sets the route.
  return peek_bytes(now, cell, 16) == 0 && memcmp(now, first16, 16) == 0;
}

// Serves the restore of the source, the copy to the destination and the redo. With level false the
// target's own level stays. Each setter missing from the table skips just its setting.
void apply(uintptr_t instr, const rs_kept& k, bool level) {
  if (!instr) return;
  if (S->set_trigger) S->set_trigger(instr, long(k.trigger));
  if (S->set_route && !route_is(instr + L::instr_out, k.route)) S->set_route(instr + L::instr_out, k.route);
  for (int i = 0; i < 4; i++) {
    if (S->set_slot_int) S->set_slot_int(instr, i, long(int32_t(k.ints[i])));
    float v;
    memcpy(&v, &k.values[i], 4);
    if (S->set_slot_float) S->set_slot_float(instr, i, v);
  }
  if (S->set_float) S->set_float(instr + L::instr_param_cell, k.param);
  if (S->set_int) S->set_int(instr + L::instr_int_cell, k.int_cell);
  if (S->set_u32) S->set_u32(instr + L::instr_polymono, k.poly);
  int32_t root;
  // The read only proves that the cell can be reached; its value is not used.
  if (S->set_int && k.keys_root >= 0 && peek_bytes(&root, instr + L::instr_key_root, 4) == 0)
    S->set_int(instr + L::instr_key_root, k.keys_root);
  if (level && S->set_level) S->set_level(instr, k.level);
}

// A chain's enabled slots narrowed to mask for the render, the old mask kept (the stock's mask
// is a byte here: the stand-in's chains have eight slots).
void narrow(uintptr_t chain, uint64_t mask) {
  if (!chain) return;
  uint8_t old;
  if (peek_bytes(&old, chain + L::inserts_enabled, 1) != 0) return;
  // Only the low eight bits of mask count: old 0x16 with mask 0x04 leaves 0x04.
  uint8_t now = uint8_t(old & mask);
  // An unchanged chain needs no restore. With the table full the chain is left as it is, because
  // finish could not put it back.
  if (now == old || set_count >= kMaxSets) return;
  // The old byte is saved before the new one is written.
  sets[set_count++] = {chain, chain + L::inserts_enabled, old};
  __atomic_store_n(reinterpret_cast<uint8_t*>(chain + L::inserts_enabled), now, __ATOMIC_RELEASE);
  if (S->set_inserts_on) S->set_inserts_on(chain, long(peek_u32(chain + L::inserts_on, 0) & 1));
  bkn_log("rs: inserts %p bits %llx -> %llx for the render\n", P(chain), (unsigned long long)old,
          (unsigned long long)now);
}

// Undoes prepare. dest is 0 when there is no destination, and ok is false when no sample came out;
// in both cases the source still gets its settings back.
void finish(uintptr_t dest, bool ok) {
  master_tap.store(0);
  int restored = set_count;
  for (int i = 0; i < set_count; i++) {
    __atomic_store_n(reinterpret_cast<uint8_t*>(sets[i].mask), sets[i].old, __ATOMIC_RELEASE);
    if (S->set_inserts_on) S->set_inserts_on(sets[i].chain, long(peek_u32(sets[i].chain + L::inserts_on, 0) & 1));
  }
  set_count = 0;
  if (restored) bkn_log("rs: %d insert set(s) restored\n", restored);
  uintptr_t src = src_instr.load();
  // The destination takes the kept level only when no effects were printed.
  if (dest && ok) apply(dest, kept, fx.load() == 0);
  // Skipped when the pad was rendered onto itself, since the line above has already applied the
  // settings. With effects its level is not applied there, but prepare did not change it either.
  if (!ok || dest != src) apply(src, kept, true);
  // Only what prepare switched is switched back, here and for the program mute below.
  if (mute_override.load() && S->responder_enable) S->responder_enable(src + L::instr_mute_override, 0);
  if (program_muted.load() && S->set_bool) S->set_bool(src_program.load() + L::program_mute, 1);
  mute_override.store(0);
  if (S->chops_clear) S->chops_clear();
  bkn_log("rs: finish ok=%d src=%p dest=%p\n", ok ? 1 : 0, P(src), P(dest));
  // Cleared last, so rs_active answers 1 until everything is back.
  active.store(0);
}

// Pad mode: the source pad found, its settings kept, the effects narrowed, the pad prepared.
bool prepare(uintptr_t controller, int dest_pad) {
  uintptr_t project = project_of(controller);
  int pad = project ? int(int32_t(peek_u32(project + L::project_current_pad, uint32_t(-1)))) : -1;
  uintptr_t program = source_program(project);
  uintptr_t instr = pad_instr(program, pad);
  uint8_t route[32];
  // Refused before anything is changed: a route that cannot be read could not be restored.
  if (!instr || peek_bytes(route, instr + L::instr_out, sizeof route) != 0) {
    bkn_log("rs: pad mode: no source instrument (sel=%d) -- ignored\n", pad);
    return false;
  }
  read_kept(instr, route, &kept);
  src_pad.store(pad), src_instr.store(instr), src_program.store(program);
  uint32_t stock_tail = peek_u32(controller + L::rsctl_tail, 0);
  if (kept.trigger != 0 && S->warn) S->warn("Rendered as one hit (One Shot)");
  uint32_t mute = peek_u32(instr + L::mix_mute, 0);
  // Bit 0 of the first or the second byte counts: 0x0100 gives 1, 0x0200 gives 0.
  mute_override.store((mute & 1) || (mute >> 8 & 1));
  program_muted.store(peek_u32(program + L::program_mute, 0) & 1);
  uint32_t words[2];
  memcpy(words, route, 8);
  bkn_log("rs: pad mode src pad=%d instr=%p dest pad=%d trigger=%d tail=%u (stock %d) mute_ovr=%d prog_muted=%d "
          "route=%u/%u\n",
          pad, P(instr), dest_pad, int(kept.trigger), stock_tail, int(stock_tail), mute_override.load(),
          program_muted.load(), words[0], words[1]);
  // the effects printed, and the tail
  int q = S->print_pfx && S->print_pfx() && S->padfx_on && S->padfx_on() && S->kfx_perf_slot ? S->kfx_perf_slot(kPadFxKind)
                                                                                           : -1;
  uintptr_t master = S->kfx_master ? S->kfx_master() : 0;
  int kfx_on = S->print_kfx && S->print_kfx() && master && S->kfx_master_on && S->kfx_master_on();
  // A slot of -1 adds no bit, so keep is 0 when no effect is to be printed.
  uint64_t keep = rs_keep_mask(kfx_on, S->kfx_slot ? S->kfx_slot() : -1, q);
  bkn_log("rs: master keep %llx (pad fx slot %d)\n", (unsigned long long)keep, q);
  int with_fx = 0;
  if (keep && master && S->program_inserts) {
    // The master keeps only the printed slots, while the program's and the submixes' inserts are
    // all switched off. With keep 0 no chain is touched and the render runs without these effects.
    narrow(master + S->program_inserts, keep);
    narrow(program + S->program_inserts, 0);
    int n = S->kfx_submix_count ? S->kfx_submix_count() : 0;
    for (int i = 0; i < n; i++)
      if (uintptr_t sub = S->kfx_submix ? S->kfx_submix(i) : 0) narrow(sub + S->program_inserts, 0);
    with_fx = 1;
  }
  fx.store(with_fx);
  int insert_on = S->kfx_any_insert_on ? S->kfx_any_insert_on(instr + L::instr_inserts) : 0;
  // The chosen tail setting counts only when effects are printed or the pad has an insert on.
  int t = rs_tail(stock_tail, with_fx, insert_on, S->setting_tail ? S->setting_tail() : 0,
                  S->sample_tail ? int(S->sample_tail(instr)) : 0);
  tail.store(uint32_t(t));
  bkn_log("rs: knob FX print %s, pad insert %s, sample tail %d s (tail %u)\n", with_fx ? "on" : "off",
          insert_on ? "on" : "off", S->sample_tail ? int(S->sample_tail(instr)) : 0, uint32_t(t));
  // the pad as the render plays it
  if (S->chops_snapshot) S->chops_snapshot(instr);
  // From here the pad itself changes. Each change has its counterpart in finish, through kept or
  // one of the flags stored above.
  if (S->set_trigger) S->set_trigger(instr, 0);
  // A pad whose first 16 route bytes already match is left alone.
  if (S->set_route && memcmp(route, kMasterRoute, 16) != 0) {
    uint8_t to[32] = {};
    memcpy(to, kMasterRoute, 16);
    // Copies the bus pointer itself into the route, not what it points to.
    memcpy(to + L::route_bus_object, &S->master_bus, 8);
    const float unity = 1.0f;
    memcpy(to + L::route_gain, &unity, 4);
    S->set_route(instr + L::instr_out, to);
  }
  for (int i = 0; i < 4; i++) {
    if (S->set_slot_int) S->set_slot_int(instr, i, 0);
    if (S->set_slot_float) S->set_slot_float(instr, i, 0.0f);
  }
  if (mute_override.load() && S->responder_enable) S->responder_enable(instr + L::instr_mute_override, 1);
  // With effects printed the pad renders at its own level.
  if (!with_fx && S->set_level) S->set_level(instr, kMinus3dB);
  if (program_muted.load() && S->set_bool) S->set_bool(program + L::program_mute, 0);
  // Set after all changes, with armed last, so a render call is swapped only when kept and the
  // other state are complete.
  swapped.store(0), kind3_failed.store(0), active.store(1), armed.store(1);
  return true;
}

// The low bit keeps the time from being 0, which in press_time means no push.
uint32_t clock_ms() { return (S->now ? S->now() : 0) | 1; }

}  // namespace

int rs_press_ignored(uint32_t press_time, uint32_t now, int started) {
  if (!press_time) return 0;
  // The unsigned difference holds across a clock wrap. Not started, a push 4999 ms later is
  // ignored and one 5000 ms later is taken.
  uint32_t d = now - press_time;
  return d < (started ? kStartedBusyMs : kWaitingBusyMs);
}

// The longest tail wins. Stock 2, setting 5 and sample 3 give 5 with effects or an insert on, and
// 3 without.
int rs_tail(uint32_t stock_tail, int fx, int pad_insert_on, int setting_tail, int sample_tail) {
  int tail = int(stock_tail);
  if (fx || pad_insert_on) tail = std::max(tail, setting_tail);
  return std::max(tail, sample_tail);
}

// Slots 2 and 5 give 0x24. The upper bound keeps the shift below 64.
uint64_t rs_keep_mask(int knobfx_on, int knobfx_slot, int padfx_slot) {
  uint64_t keep = 0;
  if (knobfx_on && knobfx_slot >= 0 && knobfx_slot <= kMaxSlot) keep |= uint64_t(1) << knobfx_slot;
  if (padfx_slot >= 0 && padfx_slot <= kMaxSlot) keep |= uint64_t(1) << padfx_slot;
  return keep;
}

// The seven kind 2 arguments with the fourth replaced by the tail, then a and one or two zeros: 9
// arguments when stock_130 is set, else 10. out needs room for the larger count.
int rs_kind3_args(const uint64_t kind2[7], uint32_t tail, uint32_t a, int stock_130, uint64_t out[kRsKind3Max]) {
  int n = 0;
  for (int i = 0; i < 7; i++) out[n++] = i == 3 ? tail : kind2[i];
  out[n++] = a;
  out[n++] = 0;
  if (!stock_130) out[n++] = 0;
  return n;
}

void rs_use(const rs_stock* s) { S = s; }

// Forgets the state without restoring any pad or mask, so a render in progress would keep its
// neutral settings. S stays set.
void rs_reset() {
  press_time.store(0), tail.store(0);
  started.store(0), active.store(0), armed.store(0), swapped.store(0), fx.store(0), flag_a.store(0);
  master_tap.store(0), kind3_failed.store(0), src_pad.store(-1);
  src_instr.store(0), src_program.store(0), press_track.store(0), mute_override.store(0), program_muted.store(0);
  kept = rs_kept{};
  set_count = 0;
  memo = remembered{};
}

int rs_active() { return active.load(); }

void rs_flag_a(int value) {
  // Any nonzero value becomes 1. It reaches the render only when no effects are printed.
  flag_a.store(value != 0);
  bkn_log("rs: flag A=%d\n", flag_a.load());
}

uint64_t rs_on_pad(uintptr_t controller, long pad) {
  uint32_t now = clock_ms(), pt = press_time.load();
  if (pt) {
    bkn_log("rs: destination pad %d pushed (busy %d, started %d, %u ms)\n", int(pad), 1, started.load(), now - pt);
    // An ignored push returns 0 and does not reach the stock.
    if (rs_press_ignored(pt, now, started.load())) {
      bkn_log("rs: pad %d ignored: a render is running\n", int(pad));
      return 0;
    }
  } else {
    bkn_log("rs: destination pad %d pushed (busy %d, started %d, %u ms)\n", int(pad), 0, 0, 0u);
  }
  // A render left over from an earlier push is undone first; otherwise prepare would keep its
  // neutral settings as if they were the source's own.
  if (active.load()) finish(0, false);
  if (S->track_redirected) {
    uintptr_t project = project_of(controller);
    press_track.store(project ? peek_ptr(project + L::project_current_track) : 0);
  }
  if (S->mode_pad && S->mode_pad() && !prepare(controller, int(pad))) return 0;
  started.store(0);
  // Stored before the stock is called, because the render may start inside that call and
  // rs_on_kind2 measures from it.
  press_time.store(clock_ms());
  uint64_t r = S->pad ? S->pad(controller, pad) : 0;
  // The swap is possible only during the stock's call; a later render call passes through
  // unchanged.
  armed.store(0);
  // No render call came, so the source is put back at once and not left waiting for a done call.
  if (active.load() && !swapped.load()) {
    bkn_log("rs: render did not start -- restoring source\n");
    finish(0, false);
  }
  return r;
}

uint64_t rs_on_kind2(uint64_t a0, uint64_t a1, uint64_t a2, uint64_t a3, uint64_t a4, uint64_t a5, uint64_t a6) {
  uint32_t pt = press_time.load();
  if (pt && !started.load()) {
    started.store(1);
    uint32_t now = clock_ms();
    bkn_log("rs: render started %u ms after the pad\n", now - pt);
    // The busy time is counted anew from the start of the render.
    press_time.store(now);
  }
  // The exchange lets exactly one call through to the swap. Others go to the stock with their
  // arguments unchanged.
  if (!armed.exchange(0)) return S->kind2 ? S->kind2(a0, a1, a2, a3, a4, a5, a6) : 0;
  swapped.store(1);
  int with_fx = fx.load();
  uint32_t a = with_fx ? 1 : uint32_t(flag_a.load());
  // Raised before the render call, so the source pad's event finds it.
  if (with_fx) master_tap.store(1);
  bkn_log("rs: render swap kind2 -> kind3 (tail=%u, A=%u, B=0, fx=%d)\n", tail.load(), a, with_fx);
  const uint64_t k2[7] = {a0, a1, a2, a3, a4, a5, a6};
  uint64_t args[kRsKind3Max];
  int n = rs_kind3_args(k2, tail.load(), a, S->stock_130, args);
  int64_t r = S->kind3 ? S->kind3(args, n) : -1;
  // The failure is only noted here; rs_screen_closed uses it to tell a failed swap from a running
  // render.
  if (r != 0) kind3_failed.store(1);
  return uint64_t(r);
}

uint64_t rs_on_pad_event(uintptr_t event, uint64_t a, uint64_t b, uint64_t c, uintptr_t handle) {
  int scope = int(int32_t(peek_u32(event + L::rsev_scope, 0)));
  int pad = int(int32_t(peek_u32(event + L::rsev_pad, uint32_t(-1))));
  int one = 1;
  // The exchange stands last, so events of other scopes or pads do not use up the one tap.
  if (scope != 4 || pad != src_pad.load() || !master_tap.compare_exchange_strong(one, 0))
    return S->pad_event ? S->pad_event(event, a, b, c, handle) : 0;
  // The call gets a handle of its own, and the caller's is left untouched.
  alignas(16) uint8_t fresh[32] = {};
  if (S->handle_init) S->handle_init(fresh);
  int bus = int(int32_t(peek_u32(event + L::rsev_bus, 0)));
  auto* scope_word = reinterpret_cast<int32_t*>(event + L::rsev_scope);
  auto* bus_word = reinterpret_cast<int32_t*>(event + L::rsev_bus);
  // The event is changed in place for this one call, and both words are put back after it, so it
  // must outlive the call.
  __atomic_store_n(scope_word, 0, __ATOMIC_RELAXED);
  __atomic_store_n(bus_word, 2, __ATOMIC_RELAXED);
  bkn_log("rs: pad render -> master tap (scope %d->0, bus %d->%d)\n", scope, bus, 2);
  uint64_t r = S->pad_event ? S->pad_event(event, a, b, c, uintptr_t(fresh)) : 0;
  __atomic_store_n(scope_word, scope, __ATOMIC_RELAXED);
  __atomic_store_n(bus_word, bus, __ATOMIC_RELAXED);
  return r;
}

uintptr_t rs_on_dest_track(uintptr_t a0, uintptr_t a1) {
  uintptr_t stock = S->dest_track ? S->dest_track(a0, a1) : 0, pt = press_track.load();
  // The pushed track counts only while it is still among the drum tracks; otherwise the stock's
  // choice is returned.
  bool ours = pt && in_drum_tracks(pt);
  bkn_log("rs: dest track %p (press %p, stock %p)%s\n", P(ours ? pt : stock), P(pt), P(stock),
          ours ? "" : " -- fallback stock");
  return ours ? pt : stock;
}

void rs_on_done(uintptr_t controller_ref, uintptr_t sample_ref) {
  // From here a new pad push is accepted again.
  press_time.store(0);
  if (!active.load()) {
    if (S->done) S->done(controller_ref, sample_ref);
    press_track.store(0);
    uintptr_t sample = sample_ref ? peek_ptr(sample_ref) : 0;
    if (sample && S->keydet_auto) S->keydet_auto(sample);
    return;
  }
  // The label switch encloses just the stock's done step.
  if (S->undo_label) S->undo_label(1);
  if (S->done) S->done(controller_ref, sample_ref);
  if (S->undo_label) S->undo_label(0);
  uintptr_t controller = controller_ref ? peek_ptr(controller_ref) : 0;
  int pad = controller ? int(int32_t(peek_u32(controller + L::rsctl_dest_pad, uint32_t(-1)))) : -1;
  // source_program reads press_track, which is why that is cleared only further down.
  uintptr_t dest = pad_instr(source_program(project_of(controller)), pad);
  uintptr_t sample = sample_ref ? peek_ptr(sample_ref) : 0;
  bool ok = sample != 0;
  // Has to come before finish, which clears the chops.
  if (ok && dest && S->chops_write) S->chops_write(dest, sample, tail.load());
  finish(dest, ok);
  uintptr_t group = 0;
  if (ok && dest && S->last_group && S->setter) {
    uintptr_t setter = S->setter(), controller_obj = setter ? peek_ptr(setter + L::setter_controller) : 0;
    uintptr_t manager = controller_obj ? peek_ptr(controller_obj + L::controller_commands) : 0;
    group = manager ? S->last_group(manager) : 0;
  }
  // kept still holds the source's settings here; finish only reads it.
  memo = remembered{group, dest, pad, fx.load() == 0, kept};
  press_track.store(0);
  if (ok && S->keydet_auto) S->keydet_auto(sample);
}

void rs_history(uintptr_t group, int how) {
  // Nothing happens for a null group, for how 0 or for any group but the remembered one.
  if (!S || !group || !how || group != memo.group) return;
  uintptr_t tracks[16];
  int n = S->drum_tracks ? S->drum_tracks(tracks) : 0;
  // The redo counts only if a drum track still has the same instrument on that pad and its key
  // root reads 0. An unreadable root defaults to 1 and fails the test.
  for (int i = 0; i < n; i++)
    if (pad_instr(peek_ptr(tracks[i] + L::track_program), memo.pad) == memo.instr &&
        peek_u32(memo.instr + L::instr_key_root, 1) == 0) {
      apply(memo.instr, memo.kept, memo.level);
      bkn_log("rs: redo of Resample Pad: kept settings back on pad %d\n", memo.pad);
      return;
    }
  bkn_log("rs: group %p is not the Resample Pad step any more -- forgotten\n", P(group));
  // Forgotten for good, so a later group at the same address does not change a pad.
  memo = remembered{};
}

void rs_screen_closed() {
  // A swapped render that did not fail is left to rs_on_done, even though its screen has closed.
  if (!S || !active.load() || (swapped.load() && !kind3_failed.load())) return;
  bkn_log("rs: Resample screen closed before the render started -- restoring source\n");
  finish(0, false);
  press_time.store(0), started.store(0);
}
