// Pad Mix actions on the stock UI thread: slot actions, the effect list, the stock effect
// screens and the end of an edit there.
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/utf8.h"
#include "files/vstcheck.h"
#include "mixer/fxdump.h"
#include "mixer/colorcomp.h"
#include "mixer/fxlist.h"
#include "mixer/killeq.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_actions.h"
#include "mixer/padmix/padmix_actions_run.h"
#include "mixer/padmix/padmix_page.h"
#include "mixer/padmix/padmix_state.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/undo.h"
#include "ui/dialog.h"

namespace {

// Carries out what the user asked for in Pad Mix, reaching the stock through the table set by
// padmix_actions_use, which must come first. A posted action is taken, its strip resolved afresh
// and its slot checked before anything is written. The insert list works in two steps:
// padmix_insert_list publishes it with the strip it was built for, and padmix_insert_row later
// loads the chosen row if that strip still matches. The remove dialog likewise remembers its slot
// and posts an ordinary action when answered. Changes made through parameters are wrapped in undo
// groups where several belong together.
const padmix_act_stock* g_stock = nullptr;

// Packs four characters with the first in the top byte: "PCtl" is 50 43 74 6C, giving 0x5043746C.
// The uint8_t casts stop a character above 0x7F from sign-extending over the other bytes, and the
// [5] parameter rejects a literal that is not four characters long.
constexpr uint32_t uid_of(const char (&s)[5]) {
  return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
         uint8_t(s[3]);
}
constexpr uint32_t kPadFxUid = uid_of("PCtl");
constexpr int kFxScreenHoldMs = 120;
constexpr int kEraseSequences = 128;  // a slot's on/off points are erased in the first 128 only
constexpr int kModeColorComp = 8356, kModeFxSelect = 8357, kModePadFx = 8358, kModeFlexBeat = 12532,
              kModeNoTop = 12416;

bool stopping() { return teardown_stopping && teardown_stopping(); }
int perf_of(uint32_t uid) {
  if (g_stock && g_stock->perf_of) return g_stock->perf_of(uid);
  return knobfx_perf_of(uid);
}
int knob_slot() {
  if (g_stock && g_stock->knob_slot) return g_stock->knob_slot();
  return knobfx_slot();
}
int resolve(int level, strip_target* t) {
  if (g_stock && g_stock->resolve) return g_stock->resolve(level, t);
  return padmix_strip_resolve(level, t);
}
int slot_active(uintptr_t chain, int slot, uintptr_t fx) {
  if (g_stock && g_stock->slot_active) return g_stock->slot_active(chain, slot, fx);
  return padmix_slot_active(chain, slot, fx);
}

// Clamps to the four slots a strip shows: a count of 6 gives 4 and a negative one 0. Loops over
// fixed arrays of four rely on this; padmix_insert_list reads the raw count when it needs the
// effects beyond them.
int slot_count(uintptr_t chain) {
  if (!chain || !g_stock->count_inserts) return 0;
  int n = g_stock->count_inserts(chain);
  return n < 0 ? 0 : n > 4 ? 4 : n;
}
uintptr_t fx_at(uintptr_t chain, int slot) {
  return chain && g_stock->get_insert ? g_stock->get_insert(chain, slot) : 0;
}
// The stock answers the enable state in bit 0 only; the rest of the word is not the state.
int enabled_at(uintptr_t chain, int slot, int dflt) {
  return g_stock->insert_enabled ? g_stock->insert_enabled(chain, slot) & 1 : dflt;
}
uint32_t uid_at(uintptr_t fx) { return !fx ? 0 : g_stock && g_stock->uid ? g_stock->uid(fx) : knobfx_uid(fx); }

void label(int level, const strip_target* t, int slot, char* out, size_t n) {
  out[0] = 0;
  padmix_slot_label(level, t, slot, out, n);
  // Slots count from 0 in the code and from 1 on screen, so slot 0 without a label reads "Slot 1".
  if (!out[0]) snprintf(out, n, "Slot %d", slot + 1);
}

// The stock undo group around fn, named verb + the slot label.
template <typename F>
void in_group(uintptr_t cf, const char* verb, int level, const strip_target* t, int slot, F fn) {
  char lab[24], name[64];
  label(level, t, slot, lab, sizeof lab);
  undo_name(name, sizeof name, verb, lab);
  // A null group does not stop the change: fn still runs, just ungrouped, and the end call is
  // skipped. That also lets this run inside a group opened by someone else.
  void* group = g_stock->group_begin ? g_stock->group_begin(cf, name) : nullptr;
  fn();
  if (group && g_stock->group_end) g_stock->group_end(group);
}

// Without a guard in the table the answer is 1, so a missing stock call permits the change.
int qlink(uintptr_t cf) { return g_stock->qlink ? g_stock->qlink(cf) : 1; }

int live() { return padmix_st().open.load() && !(g_stock->question && g_stock->question()); }

}  // namespace

int padmix_dialog_live() { return live(); }
void padmix_dialog_done(int) {}

namespace {

void notice(const char* title, char lines[3][48]) {
  dialog_spec d{};
  d.title = title;
  for (int i = 0; i < 3; i++) d.lines[i] = lines[i];
  d.b3_label = "OK";
  d.b3_highlight = 1;
  d.still_valid = padmix_dialog_live;
  d.answer = padmix_dialog_done;
  dialog_ask(&d);
}

// Gives -1 without a manager, which drop_empty_step reads as "position unknown" and leaves the
// history alone.
long history_position(uintptr_t manager) {
  return manager ? long(peek_ptr(manager + stock_layout::cmdmgr_position)) : -1;
}

// A load that left the slot empty takes its own step back, so Undo has nothing of it to undo.
void drop_empty_step(uintptr_t manager, long before) {
  if (!manager || !g_stock->undo || before < 0) return;
  // Undoes only when exactly one step was added and no group is open: from 12 to 13 at depth 0 it
  // undoes, at 12 or 14 it does not. A failed depth read defaults to 1 and so also blocks the
  // undo, which could otherwise take back somebody else's step.
  if (history_position(manager) == before + 1 && peek_u32(manager + stock_layout::cmdmgr_depth, 1) == 0)
    g_stock->undo(manager);
}

void load_failed_notice(const char* name, const char* slot) {
  char lines[3][48];
  utf8_copy(lines[0], sizeof lines[0], name);
  snprintf(lines[1], sizeof lines[1], "could not be loaded into");
  snprintf(lines[2], sizeof lines[2], "%s. Nothing changed.", slot);
  notice("INSERT FAILED", lines);
}

// Holds the slot, program, target and effect uid from the moment the dialog is built until its
// answer arrives. The text lives here too, because the dialog's line points at it after the
// builder has returned.
struct remove_req {
  padmix_action a;
  char text[48];
} g_remove;

}  // namespace

void padmix_actions_use(const padmix_act_stock* stock) { g_stock = stock; }
const padmix_act_stock* padmix_actions_stock() { return g_stock; }

int padmix_slot_move(uintptr_t cf, int level, const strip_target* t, int from, int to) {
  int n = slot_count(t->chain);
  uintptr_t fx = fx_at(t->chain, from);
  padmix_fx_loc src{}, dst{};
  int has = fx && g_stock->fx_location && g_stock->fx_location(fx, &src);
  // The effect must report the very program, target and slot it was fetched from, otherwise the
  // stock would be told to move something else. The destination must lie inside the current slot
  // count.
  if (!has || src.owner != t->program || src.target != t->target || src.slot != from || to < 0 || to >= n) {
    bkn_log("padmix: move %d -> %d refused (fx %p loc {%p, 0x%x, %d})\n", from, to, (void*)fx,
            (void*)src.owner, unsigned(src.target), src.slot);
    return -1;
  }
  uintptr_t other = fx_at(t->chain, to);
  // An empty destination has no effect to report a location, so one is made up from the source's
  // owner and target with the wanted slot.
  if (!(other && g_stock->fx_location(other, &dst))) dst = {src.owner, src.target, to};
  if (!qlink(cf) || !g_stock->move_insert) return -1;
  g_stock->move_insert(cf, &src, &dst);
  padmix_st().row = level == PM_INPUT ? to - 1 : to;
  bkn_log("padmix: moved slot %d -> %d\n", from, to);
  return 0;
}

// Erases a slot's on/off automation from the track's event lists and returns how many points
// matched. Any missing stock call, project or track gives 0 with nothing touched.
int padmix_erase_onoff(uintptr_t cf, const strip_target* t, int slot, const uint8_t* note_to_pad) {
  if (!g_stock->project || !g_stock->sequence_at || !g_stock->sequence_count || !g_stock->event_list ||
      !g_stock->erase_events)
    return 0;
  uintptr_t project = g_stock->project();
  uintptr_t track = g_stock->track_of ? g_stock->track_of(t->program) : 0;
  int sequences = project ? g_stock->sequence_count(project) : -1;
  if (!project || !track || sequences < 0) return 0;
  // The parameter looked for is the enable base plus the slot, so base 100 and slot 2 would match
  // 102. This record is passed by address to every erase below and must outlive the loop.
  padmix_onoff_want want{t->enable_base + slot, t->target, note_to_pad};
  int total = 0;
  for (int s = 0; s < sequences && s < kEraseSequences; s++) {
    uintptr_t seq = g_stock->sequence_at(project, s);
    if (!seq) continue;
    uintptr_t list = g_stock->event_list(seq, track);
    if (!list) continue;
    int count = 0;
    // The walk finishes before the erase starts, so the list is not changed under the walker.
    // Counting first also avoids sending an erase command for a list with no matching points.
    step_walk w = stepscr_walk(list);
    for (uintptr_t ev; (ev = stepscr_walk_next(&w));) {
      int type = int(peek_u32(ev + stock_layout::ev_kind, 0) & 0xff);
      int param = int(peek_u32(ev + stock_layout::ev_param, 0));
      int target = int(peek_u32(ev + stock_layout::ev_target, 0));
      count += padmix_onoff_accept(&want, type, param, target);
    }
    if (count) g_stock->erase_events(cf, list, &want, "Erase Automation");
    total += count;
  }
  return total;
}

namespace {

// Runs one action against the strip as it is now, not as it was when the action was posted. All
// kinds pass the same slot check first; kind then selects toggle (1), delete (2), move (3), load
// by id (4) or hide (5).
void slot_action(const padmix_action& a) {
  uintptr_t cf = g_stock->controller ? g_stock->controller() : 0;
  strip_target t{};
  int ok = cf && resolve(a.level, &t);
  int n = ok ? slot_count(t.chain) : 0;
  if (!ok || a.slot < 0 || a.slot >= n) {
    bkn_log("padmix: action %d slot %d refused (cf %p, no target or slot)\n", a.kind, a.slot + 1, (void*)cf);
    return;
  }
  uintptr_t fx = fx_at(t.chain, a.slot);
  uint32_t uid = uid_at(fx);
  // A nonzero program marks an action that remembers what it was aimed at, as the remove dialog's
  // do. If the pad, track or effect has changed since, it is dropped, so a late answer cannot
  // delete a different effect.
  if (a.program && (t.program != a.program || t.target != a.target || !fx || uid != a.uid)) {
    bkn_log("padmix: action %d slot %d refused (the pad, track or effect changed)\n", a.kind, a.slot + 1);
    return;
  }
  // On the Master, moves first pass through a rule that needs the whole row: which slots are
  // filled, which hold performance effects and which one is the Knob FX slot. Empty slots are
  // given as 0 in both arrays.
  if (a.kind == 3 && a.level == PM_MASTER) {
    int perf[4] = {}, present[4] = {};
    for (int s = 0; s < n; s++) {
      uintptr_t f = fx_at(t.chain, s);
      present[s] = f != 0;
      perf[s] = f ? perf_of(uid_at(f)) : 0;
    }
    int k = knob_slot();
    int d = a.slot + a.value;
    padmix_move_rule r = padmix_master_rule(a.slot, a.value, n, k, perf, present);
    // d is the slot plus the signed step: slot 2 with value -1 aims at slot 1. PMM_NONE ends
    // silently, while any other refusal is explained in a notice.
    if (r == PMM_MOVE) {
      padmix_slot_move(cf, a.level, &t, a.slot, d);
    } else if (r != PMM_NONE) {
      char title[48], lines[3][48];
      padmix_move_notice(r, a.slot, d, title, lines);
      notice(title, lines);
      bkn_log("padmix: master move %d -> %d refused: %s\n", a.slot + 1, d + 1, title);
    }
    return;
  }
  switch (a.kind) {
    case 1: {
      if (!fx) return;
      padmix_page_bypass_shown(a.level, a.slot, &t, slot_active(t.chain, a.slot, fx));
      // Color Comp has its own bypass, parameter 5, written straight to the effect and so outside
      // undo. The slot's enable state is touched only when the toggle rule asks for it as well.
      if (perf_of(uid) == 3) {
        int active = slot_active(t.chain, a.slot, fx);
        int enabled = enabled_at(t.chain, a.slot, 1);
        padmix_cc_step c = padmix_colorcomp_toggle(active, enabled);
        if (g_stock->fx_set) g_stock->fx_set(fx, 5, c.bypass);
        bkn_log("padmix: slot %d Color Comp bypass %d\n", a.slot + 1, c.bypass > 0.5f);
        if (!c.then_enable) return;
      }
      int e = enabled_at(t.chain, a.slot, 0);
      in_group(cf, e ? "Effect Off" : "Effect On", a.level, &t, a.slot, [&] {
        // Waking happens only on the way to "on", and before the enable is written, inside the
        // same group.
        if (!e) padmix_inserts_wake(cf, &t);
        g_stock->set_param(cf, t.program, t.target, t.enable_base + a.slot, e ? 0.0f : 1.0f);
        bkn_log("padmix: slot %d enable toggled\n", a.slot + 1);
      });
      return;
    }
    case 2: {
      if (!fx || !qlink(cf)) return;
      // Read before the delete, since afterwards the slot no longer holds the effect the question
      // is about.
      int knob = a.level == PM_MASTER && knob_slot() == a.slot;
      int erased = 0;
      // Writing 0 to the slot's select parameter empties it. The on/off points go in the same
      // group, so one Undo covers both the effect and its automation.
      in_group(cf, "Delete Effect", a.level, &t, a.slot, [&] {
        g_stock->set_param(cf, t.program, t.target, t.select_base + a.slot, 0.0f);
        erased = padmix_erase_onoff(cf, &t, a.slot, g_stock->note_map ? g_stock->note_map(t.program) : nullptr);
      });
      uintptr_t mgr = g_stock->manager ? g_stock->manager(cf) : 0;
      if (knob && g_stock->remove_done) g_stock->remove_done(mgr);
      else if (knob) knobfx_remove_done(mgr);
      bkn_log("padmix: slot %d deleted (%d on/off points erased)\n", a.slot + 1, erased);
      return;
    }
    // Moves off the Master skip the rule above; padmix_slot_move does the range check on the
    // destination.
    case 3:
      if (fx) padmix_slot_move(cf, a.level, &t, a.slot, a.slot + a.value);
      return;
    case 4:
      // Value is the stock effect id. 0 empties the slot and needs no waking, and a negative one
      // is refused.
      if (a.value < 0 || !qlink(cf)) return;
      if (a.value) padmix_inserts_wake(cf, &t);
      g_stock->set_param(cf, t.program, t.target, t.select_base + a.slot, float(a.value));
      bkn_log("padmix: %s slot %d := effect id %d\n", padmix_level_name(a.level), a.slot + 1, a.value);
      return;
    case 5:
      if (a.level == PM_MASTER && fx) knobfx_hide(a.slot);
      return;
    default:
      return;
  }
}

}  // namespace

void padmix_slot_action() {
  padmix_action a;
  // Taken before the stop check, so an action arriving during teardown is consumed and dropped. A
  // refused action still ends in the refresh below.
  padmix_action_take(&a);
  if (stopping() || !g_stock) return;
  slot_action(a);
  padmix_post_refresh();  // the strip shows what the action left
}

void padmix_insert_list(int level, int slot, const strip_target* t) {
  if (!g_stock) return;
  static padmix_ilist l;  // built here, on the UI thread only, then published
  padmix_list_in in{};
  in.level = level;
  in.slot = slot;
  // The raw count is kept next to the clamped one, because on the Master the effects past the
  // fourth are offered as hidden rows: with n = 6, chain slots 4 and 5 fill hidden[0] and
  // hidden[1].
  int n = g_stock->count_inserts && t->chain ? g_stock->count_inserts(t->chain) : 0;
  in.slots = n < 0 ? 0 : n > 4 ? 4 : n;
  for (int s = 0; s < in.slots; s++) in.slot_uid[s] = uid_at(fx_at(t->chain, s));
  char hidden[4][24] = {};
  if (level == PM_MASTER && n > 4) {
    for (int h = 0; h < 4 && 4 + h < n; h++) {
      uintptr_t fx = fx_at(t->chain, 4 + h);
      if (!fx) continue;
      uint32_t u = 0;
      padmix_fx_name(fx, hidden[h], sizeof hidden[h], &u);
      in.hidden[h] = hidden[h];
    }
  }
  uintptr_t kfx = g_stock->kfx ? g_stock->kfx() : 0;
  fxdump_limit_notice(kfx);
  if (padmix_list_vstcheck() && vstcheck_notice) vstcheck_notice();
  in.categories = settings_fx_categories();
  padmix_list_last(&in.last_code, &in.last_group);
  // A lambda without captures converts to a plain function pointer, so the Knob FX object travels
  // through ctx instead. ctx points at a local and is good only until this function returns.
  in.rows = [](void* ctx, fx_list_entry* out, int max) {
    uintptr_t k = *static_cast<uintptr_t*>(ctx);
    return g_stock->list_rows ? g_stock->list_rows(k, out, max) : fxlist_get(k, out, max);
  };
  in.ctx = &kfx;
  in.perf_of = perf_of;
  // The old list is closed before the new one is filled, so a failed fill leaves no list open
  // instead of a stale one.
  padmix_list_close();
  if (!padmix_list_fill(&l, &in)) {
    bkn_log("padmix: insert list empty (no Knob FX table) -- not opened\n");
    return;
  }
  // Target and program are stored with the list so that padmix_insert_row can tell whether the
  // user is still on the strip it was opened for.
  l.level = level, l.slot = slot, l.target = t->target, l.program = t->program;
  char title[48] = "";
  padmix_strip_title(level, t, title, sizeof title);
  utf8_copy(l.title, sizeof l.title, title);
  padmix_list_publish(&l);
  bkn_log("padmix: insert list: %s slot %d, %d effects\n", padmix_level_name(level), slot + 1, l.count);
}

// Loads the chosen row of the published list. Everything is checked again first, since the list
// may have been open while the pad, program or slot changed.
void padmix_insert_row() {
  static padmix_ilist l;  // the UI thread's copy of the open list
  if (stopping() || !g_stock || !padmix_list_copy(&l) || !padmix_st().open.load()) return;
  int i = l.chosen;
  if (i < 0 || i >= l.count) return;
  const padmix_insert_entry e = l.entries[i];
  strip_target t{};
  int resolved = resolve(l.level, &t) && t.program == l.program;
  int n = resolved ? slot_count(t.chain) : 0;
  // Hidden effects occupy the first l.hidden rows and are brought back, not loaded anew. With a
  // chain the slot must be in range and still empty; without one only a negative slot is accepted.
  if (i < l.hidden) {
    if (!resolved || !(t.chain ? l.slot < n && !fx_at(t.chain, l.slot) : l.slot < 0)) {
      bkn_log("padmix: unhide \"%s\" refused (slot changed?)\n", e.name);
      return;
    }
    padmix_list_close();
    if (knobfx_unhide(l.home[i], l.slot) == 0) bkn_log("padmix: slot %d := \"%s\"\n", l.slot + 1, e.name);
    return;
  }
  uintptr_t base = g_stock->plugins ? g_stock->plugins() : 0;
  int id = int(g_stock->effect_id ? g_stock->effect_id(base, e.uid) : fxdump_effect_id(base, e.uid));
  uintptr_t cf = g_stock->controller ? g_stock->controller() : 0;
  // Refuses unless the id is positive and the strip is the same, with the slot in range, still
  // empty and the Q-Link guard passed. The guard comes last, so it is not asked for an insert
  // already ruled out.
  if (id <= 0 || !cf || !resolved || t.target != l.target || l.slot < 0 || l.slot >= n || fx_at(t.chain, l.slot) ||
      !qlink(cf)) {
    bkn_log("padmix: insert \"%s\" refused (id %d, cf %p, slot changed?)\n", e.name, id, (void*)cf);
    return;
  }
  fx_preset preset[16];
  int pairs = 0;
  // Kill EQ, Color Comp and Pad FX rows take no list preset; Kill EQ gets its own defaults below.
  bool plain = e.code != PMR_KILL_EQ && e.code != PMR_COLOR_COMP && e.code != PMR_PAD_FX;
  if (plain) {
    fx_list_entry fe{e.uid, e.code, uint32_t(e.group), {}};
    memcpy(fe.name, e.name, sizeof fe.name);
    uintptr_t kfx = g_stock->kfx ? g_stock->kfx() : 0;
    pairs = g_stock->list_preset ? g_stock->list_preset(kfx, &fe, preset, 16) : fxlist_preset(kfx, &fe, preset, 16);
    if (pairs < 0) pairs = 0;
  }
  // The preset goes into the undo group only when no take is running. During a take it is written
  // solely through the effect's own setter further down, not as stock parameter changes.
  bool undoable = pairs > 0 && !padmix_take_active(cf);
  uintptr_t fx = 0;
  int slot = l.slot;
  uintptr_t manager = g_stock->manager ? g_stock->manager(cf) : 0;
  // Noted before the load, so a load that fails can be recognised by the single step it added.
  long before = history_position(manager);
  in_group(cf, e.code == PMR_KILL_EQ ? "Kill EQ" : e.name, l.level, &t, slot, [&] {
    padmix_inserts_wake(cf, &t);
    knobfx_list_insert(1);
    g_stock->set_param(cf, t.program, t.target, t.select_base + slot, float(id));
    knobfx_list_insert(0);
    // set_param returns nothing, so the slot is read again to learn whether the load worked. A
    // zero here also ends the group early and leads to the failure notice.
    fx = fx_at(t.chain, slot);
    if (!fx) return;
    int count = g_stock->fx_count ? g_stock->fx_count(fx) : 0;
    if (e.code == PMR_KILL_EQ && killeq_is_peq2 && killeq_defaults && killeq_setup && killeq_is_peq2(fx)) {
      float values[16];
      int indexes[16];
      // Defaults go in as ordinary parameter writes within the group, capped at the 16 entries of
      // the arrays; killeq_setup runs once they are in place.
      int n = killeq_defaults(indexes, values);
      for (int k = 0; k < n && k < 16; k++)
        g_stock->set_param(cf, t.program, t.target, padmix_fx_param_id(t.target, slot, indexes[k]), values[k]);
      killeq_setup(fx);
    }
    // Pairs whose index is not below the effect's parameter count are skipped: with a count of 10,
    // index 9 is written and 10 is not.
    if (undoable)
      for (int p = 0; p < pairs; p++)
        if (preset[p].param < count)
          g_stock->set_param(cf, t.program, t.target, padmix_fx_param_id(t.target, slot, preset[p].param), preset[p].value);
  });
  padmix_list_close();
  if (!fx) {
    // Has to run after in_group returned, because drop_empty_step acts only once no group is open.
    drop_empty_step(manager, before);
    char lab[24];
    label(l.level, &t, slot, lab, sizeof lab);
    load_failed_notice(e.name, lab);
    bkn_log("padmix: insert \"%s\" (id %d): no effect in slot %d after the load -- no undo step\n", e.name, id,
            slot);
    return;
  }
  padmix_list_set_last(e.code, e.group);
  // Pad FX and Color Comp have stock screens of their own, so they open those and return before
  // the Pad Mix effect page would open.
  if (e.code == PMR_PAD_FX) {
    bkn_log("padmix: input slot %d := Pad FX (id %d)\n", slot, id);
    padmix_open_fx_screen(padmix_mode_manager(), 1);
    return;
  }
  if (e.code == PMR_COLOR_COMP) {
    bkn_log("padmix: slot %d := Color Comp. (id %d)\n", slot + 1, id);
    if (colorcomp_want) colorcomp_want(t.program);
    padmix_open_fx_screen(padmix_mode_manager(), 3);
    return;
  }
  if (e.code == PMR_KILL_EQ) {
    bkn_log("padmix: slot %d := Kill EQ (id %d)\n", slot + 1, id);
  } else {
    int count = g_stock->fx_count ? g_stock->fx_count(fx) : 0;
    int written = 0;
    // Preset values are also written through the effect's own setter, whether or not the undo
    // group carried them. This is the only preset write during a take.
    for (int p = 0; p < pairs; p++)
      if (preset[p].param < count && g_stock->fx_set) g_stock->fx_set(fx, preset[p].param, preset[p].value), written++;
    bkn_log("padmix: slot %d := \"%s\" (id %d), preset %d params\n", slot + 1, e.name, id, written);
  }
  padmix_fx_page_open(l.level, slot, fx, &t, e.code);
}

// Opens the stock screen for page 1 Pad FX, 2 Flex Beat or 3 Color Comp. Pad Mix is marked closed
// before the call and opened again if the mode read back shows that the screen did not come up.
void padmix_open_fx_screen(uintptr_t mm, int page) {
  static const int modes[4] = {0, kModePadFx, kModeFlexBeat, kModeColorComp};
  if (page < 1 || page > 3 || !g_stock) return;
  padmix_st().open = 0;
  if (mm && g_stock->open_subscreen) g_stock->open_subscreen(mm, modes[page]);
  uint32_t top = padmix_mode_top(mm), base = padmix_mode_base(mm);
  // kModeNoTop means nothing lies over the base mode, so the base is the screen in view; otherwise
  // the top one is.
  uint32_t eff = top == uint32_t(kModeNoTop) ? base : top;
  if (mm && eff == uint32_t(modes[page])) {
    padmix_st().editing = 1;
    // The stock's flips are held before the thread is woken to release them once it drew.
    if (g_stock->hold_flips) g_stock->hold_flips(kFxScreenHoldMs);
    padmix_thread_signal(2);
    bkn_log("padmix: %s screen opened from Pad Mix\n", padmix_perf_label(page));
  } else {
    bkn_log("padmix: %s screen did not open (mode 0x%x / top 0x%x)\n", padmix_perf_label(page), base, top);
    padmix_st().open = 1;
  }
}

// Ends an edit begun from Pad Mix once none of the three effect screens is in view. The effect
// selection mode as base counts as still editing, and exchange makes the end happen once per edit,
// however often this is called.
void padmix_edit_check() {
  uintptr_t mm = padmix_mode_manager();
  uint32_t top = padmix_mode_top(mm), base = padmix_mode_base(mm);
  uint32_t eff = top == uint32_t(kModeNoTop) ? base : top;
  if (base == uint32_t(kModeFxSelect)) return;
  if (eff == uint32_t(kModeColorComp) || eff == uint32_t(kModePadFx) || eff == uint32_t(kModeFlexBeat)) return;
  if (padmix_st().editing.exchange(0)) bkn_log("padmix: edit screen closed -- edit ended\n");
}

// True only when recording is armed and the sequencer is playing; armed but stopped is not a take.
// Without a host lookup cf itself is asked, and without a playing call the answer is 0.
int padmix_take_active(uintptr_t cf) {
  uintptr_t host = g_stock && g_stock->host ? g_stock->host(cf) : cf;
  if (!padmix_rec_armed(host)) return 0;
  return g_stock && g_stock->playing && g_stock->playing();
}

void padmix_remove_answer(int answer) {
  // Button 2 hides the effect (kind 5) and button 3 deletes it (kind 2); other answers post
  // nothing. The copied program, target and uid let slot_action reject the action if the slot has
  // changed meanwhile.
  if (answer != 2 && answer != 3) return;
  padmix_action a = g_remove.a;
  a.kind = answer == 2 ? 5 : 2;
  padmix_action_post(&a);
}

int padmix_remove_spec(int level, int row, const padmix_view* v, dialog_spec* out) {
  const padmix_slot_view* entry = v->level == level ? padmix_row_valid(v, row) : nullptr;
  if (!entry) return -1;
  int slot = padmix_slot_of_row(level, row);
  g_remove.a = {0, level, slot, 0, v->program, v->target, entry->uid};
  snprintf(g_remove.text, sizeof g_remove.text, "%d %s", row + 1, entry->name);
  int kind = level == PM_MASTER ? perf_of(entry->uid) : 0;
  // The Knob FX slot is treated as kind 4 whatever effect it holds, so this overrides the answer
  // by uid. Off the Master kind stays 0 and the plain delete dialog is used.
  if (level == PM_MASTER && knob_slot() == slot) kind = 4;
  dialog_spec& d = *out;
  d = dialog_spec{};
  d.still_valid = padmix_dialog_live;
  d.answer = padmix_remove_answer;
  d.b3_highlight = 1;
  // Static because the spec carries pointers to these buffers back to the caller. The next call
  // overwrites them.
  static char title[48], line0[48];
  if (kind >= 1 && kind <= 4) {
    const char* k = padmix_perf_label(kind);
    const char* caps = padmix_perf_caps(kind);
    int len = int(strlen(caps));
    // Drops a closing full stop so the question mark does not follow it: a label "ABC." gives
    // "REMOVE ABC?".
    if (len && caps[len - 1] == '.') len--;
    snprintf(title, sizeof title, "REMOVE %.*s?", len, caps);
    snprintf(line0, sizeof line0, "%s will be removed", k);
    d.title = title;
    d.lines[0] = line0;
    d.lines[1] = "and saves CPU. Get it back";
    d.lines[2] = "with UNDO or add it again.";
    d.alt_lines[0] = "Effect stays on the Master,";
    d.alt_lines[1] = "but not in an insert slot.";
    d.alt_lines[2] = "Not loaded by Live/One/X.";
    d.b2_label = "Use Hidden";
    d.b3_label = "Remove";
    d.b2_toggle = 1;
  } else {
    d.title = "DELETE INSERT";
    d.lines[0] = g_remove.text;
    d.lines[1] = "will be removed.";
    d.lines[2] = "Undo brings it back.";
    d.b3_label = "Do It!";
  }
  return 0;
}

int padmix_remove_ask(int level, int row, const padmix_view* v) {
  dialog_spec d;
  // The open check comes first and short-circuits: building the spec overwrites g_remove and the
  // static texts, which a dialog still on screen may be using.
  if (dialog_open() || padmix_remove_spec(level, row, v, &d) != 0) return -1;
  return dialog_ask(&d);
}

int padmix_slot_of_row(int level, int row) { return level == PM_INPUT ? (row < 3 ? row + 1 : 0) : row; }

const padmix_slot_view* padmix_row_valid(const padmix_view* v, int row) {
  // The fixed limit of four guards the array even if slot_count is larger, and the bounds are
  // tested before the slot is read.
  if (row < 0 || row >= v->slot_count || row >= 4 || !v->slots[row].present) return nullptr;
  return &v->slots[row];
}
uint32_t padmix_padfx_uid() { return kPadFxUid; }
