// The Pad Mix history: the pad Mute Grp and Out / Mute Grp commits, and the ring that replays
// on Undo and Redo what the stock undo cannot restore (routes written through the route setter,
// groups kept in the side file). The stock step of an Out or Mute Grp gesture holds only a
// placeholder write; the ring remembers the real change by that step's group.
#include "mixer/padmix/padmix_history.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_state.h"

namespace L = stock_layout;

namespace {

// Ends gestures, files what is needed to reverse them, and replays it later. padmix_mutegrp_commit
// writes the pending pad group through the parameter setter. padmix_outgrp_commit finds its values
// already written by the staging, so it only opens a command group, sends writes that change
// nothing and stores the before and after values in the ring under that group's id. padmix_history
// looks the id up and writes one side back. Staging, commit and replay share padmix_hist_locate,
// which checks an item against the project before it is used; both commits take changed_ms by
// exchange, so a gesture is committed once.
constexpr int kProgramTarget = 257, kVolumeParam = 7;

const padmix_hist_stock* H;
padmix_mutegrp_gesture g_mutegrp;
padmix_batch g_batch;
// Each slot owns its malloc'd items until free_slot releases them; slots are reused in turn, 511
// being followed by 0.
padmix_hist_entry ring[kPadmixRing];
int next_slot;

const char* kind_name(int what) { return what == PMB_OUT ? "Out" : "Mute Grp"; }

int bits(const uint64_t* mask) { return __builtin_popcountll(mask[0]) + __builtin_popcountll(mask[1]); }

uintptr_t manager_of(uintptr_t controller) { return controller ? peek_ptr(controller + L::controller_commands) : 0; }

int32_t group_of(const uint8_t* value) {
  int32_t g;
  memcpy(&g, value, sizeof g);
  return g;
}

void free_slot(padmix_hist_entry& e) {
  free(e.items);
  e = padmix_hist_entry{};
}

bool set_pad_group(uintptr_t program, int pad, int group) {
  const padmix_stock* s = padmix_stock_used();
  if (!s || !s->set_param) return false;
  s->set_param(padmix_setter(), program, pad, kPadmixGroupParam, float(group) / kPadmixPadGroups);
  return true;
}

bool group_open(uintptr_t manager, const char* name) {
  return H && H->group_begin && H->group_end && H->group_begin(manager, name) == 0;
}

}  // namespace

// The program pointer is compared but not read, so one that may be gone can be asked about; null
// gives false.
bool padmix_is_drum_program(uintptr_t program) {
  uintptr_t tracks[16];
  int n = padroute_drum_tracks(tracks);
  for (int i = 0; i < n && program; i++)
    if (peek_ptr(tracks[i] + L::track_program) == program) return true;
  return false;
}

uintptr_t padmix_route_cell(int level, uintptr_t located) {
  if (!located) return 0;
  // For tracks and submixes, located is the program plus program_owner, so that offset is taken
  // off again before stepping to the strip's route.
  return level == PM_PAD ? located + L::instr_out : located - L::program_owner + L::program_strip + L::strip_route;
}

padmix_mutegrp_gesture& padmix_mutegrp_st() { return g_mutegrp; }
padmix_batch& padmix_batch_st() { return g_batch; }
const padmix_hist_entry* padmix_hist_slot(int i) { return i >= 0 && i < kPadmixRing ? &ring[i] : nullptr; }
int padmix_hist_next() { return next_slot; }
void padmix_hist_use(const padmix_hist_stock* stock) { H = stock; }
const padmix_hist_stock* padmix_hist_used() { return H; }

uintptr_t padmix_hist_locate(int level, padmix_hist_item* item) {
  if (!item) return 0;
  if (level == PM_SUBMIX) {
    // The index must still lead to the same program; after a reorder the submix counts as gone.
    uintptr_t program = knobfx_submix(item->index);
    return program && program == item->object ? program + L::program_owner : 0;
  }
  if (level == PM_PAD) return padmix_is_drum_program(item->object) ? item->owner : 0;
  if (level != PM_TRACK) return 0;
  uintptr_t tracks[16], found = 0;
  int n = padroute_drum_tracks(tracks);
  for (int i = 0; i < n && !found; i++)
    if (tracks[i] == item->object) found = tracks[i];
  // Only when no track matches by pointer is the name tried, and the first match is kept in
  // item->object so later lookups find it directly.
  for (int i = 0; i < n && !found && item->name[0]; i++) {
    char name[64];
    padmix_name_of(tracks[i], name, sizeof name);
    if (!strcmp(name, item->name)) found = item->object = tracks[i];
  }
  uintptr_t program = found ? peek_ptr(found + L::track_program) : 0;
  return program ? program + L::program_owner : 0;
}

int padmix_hist_read(int what, int level, const padmix_hist_item* item, uintptr_t located, uint8_t out[32]) {
  memset(out, 0, 32);
  if (!item || !located) return 0;
  if (what == PMB_OUT) return peek_bytes(out, padmix_route_cell(level, located), L::route_size) == 0;
  int32_t g;
  if (level == PM_SUBMIX && H && H->submixgrp) {
    g = H->submixgrp(item->index + 1);
  } else if (level == PM_TRACK && item->name[0] && H && H->mutegrp) {
    g = H->mutegrp(item->name);
  } else {
    // Pads have no Mute Grp here: theirs is pending in the gesture and written as a parameter.
    return 0;
  }
  memcpy(out, &g, sizeof g);
  return 1;
}

int padmix_hist_write(int what, int level, const padmix_hist_item* item, uintptr_t located, const uint8_t value[32]) {
  if (!item || !located || !H) return 0;
  if (what == PMB_OUT) {
    const padmix_stock* s = padmix_stock_used();
    if (!s || !s->set_output_route) return 0;
    s->set_output_route(padmix_route_cell(level, located), value);
    return 1;
  }
  if (level == PM_SUBMIX) return H->set_submixgrp ? H->set_submixgrp(item->index + 1, group_of(value)) : 0;
  if (level == PM_TRACK && item->name[0]) return H->set_mutegrp ? H->set_mutegrp(item->name, group_of(value)) : 0;
  return 0;
}

int padmix_hist_differs(int what, const uint8_t a[32], const uint8_t b[32]) {
  if (what != PMB_OUT) return group_of(a) != group_of(b);
  // USB L, R and stereo of one pair share type and index and differ in mode and sources
  return memcmp(a + L::route_type, b + L::route_type, 4) || memcmp(a + L::route_index, b + L::route_index, 4) ||
         memcmp(a + L::route_mode, b + L::route_mode, 8) || memcmp(a + L::route_source_left, b + L::route_source_left, 4) ||
         memcmp(a + L::route_source_right, b + L::route_source_right, 4);
}

// Gives -1 when nothing is pending for the pad, since 0 is a valid group. In a set, each masked
// pad reports the pending group, not just the focus pad.
int padmix_mutegrp_pending(uintptr_t program, int pad) {
  padmix_mutegrp_gesture& m = g_mutegrp;
  if (!m.changed_ms.load() || !program || m.program != program || pad < 0 || pad > 127) return -1;
  return m.pad == pad || (m.multi && padmix_mask_has(m.mask, pad)) ? m.group : -1;
}

void padmix_mutegrp_commit() {
  padmix_mutegrp_gesture& m = g_mutegrp;
  if (!m.changed_ms.exchange(0)) return;
  uintptr_t controller = padmix_controller();
  if (!controller || !padmix_is_drum_program(m.program)) {
    bkn_log("padmix: Mute Grp of pad %d not written (the program is gone)\n", m.pad + 1);
    return;
  }
  // Armed REC narrows the set to the focus pad, and the single-pad path below then handles it.
  if (m.multi && padmix_rec_armed(controller)) {
    m.multi = 0;
    bkn_log("padmix: Mute Grp of the set: REC armed, the focus pad only\n");
  }
  if (!m.multi) {
    if (padmix_pad_group(m.program, m.pad) == m.group) return;
    if (set_pad_group(m.program, m.pad, m.group))
      bkn_log("padmix: Mute Grp of pad %d := %d (one undo step)\n", m.pad + 1, m.group);
    else
      bkn_log("padmix: Mute Grp of pad %d not written (no writer)\n", m.pad + 1);
    return;
  }
  // Pads already on the group are left out: with four pads in the set and one of them on it, three
  // are written, though the step's name says 4. With none left, no group is opened.
  uint64_t changed[2] = {0, 0};
  for (int pad = 0; pad < 128; pad++)
    if (padmix_mask_has(m.mask, pad) && padmix_pad_group(m.program, pad) != m.group) padmix_mask_set(changed, pad);
  if (!bits(changed)) return;
  const padmix_stock* s = padmix_stock_used();
  if (!s || !s->set_param) {
    bkn_log("padmix: Mute Grp of %d pads not written (no writer)\n", bits(m.mask));
    return;
  }
  char name[48];
  snprintf(name, sizeof name, "Multi Select %d Pads", bits(m.mask));
  bool grouped = group_open(manager_of(controller), name);
  int written = 0;
  for (int pad = 0; pad < 128; pad++)
    if (padmix_mask_has(changed, pad) && set_pad_group(m.program, pad, m.group)) written++;
  if (grouped) H->group_end();
  bkn_log("padmix: Mute Grp of %d pads := %d (%d written%s)\n", bits(m.mask), m.group, written,
          grouped ? ", one undo step" : " -- no group (slot busy)");
}

void padmix_outgrp_commit() {
  padmix_batch& b = g_batch;
  if (!b.changed_ms.exchange(0)) return;
  int level = b.level, what = b.what;
  b.level = -1;
  int changed = 0;
  uintptr_t anchor = 0;
  for (int i = 0; i < b.count; i++) {
    padmix_hist_item& it = b.items[i];
    uintptr_t located = padmix_hist_locate(level, &it);
    // An item turned back to its starting value needs no undo: 2, 3, 2 leaves nothing changed. The
    // first changed item supplies the program that anchors the step.
    if (!located || !padmix_hist_differs(what, it.before, it.after)) continue;
    if (!changed++) anchor = level == PM_PAD ? it.object : located - L::program_owner;
  }
  if (!changed) return;
  const char* kind = kind_name(what);
  const padmix_stock* s = padmix_stock_used();
  uintptr_t controller = padmix_controller();
  float v = -1;
  const char* refusal = nullptr;
  if (!controller || !s || !s->param_command || !H) {
    refusal = "no writer";
  } else if (padmix_rec_armed(controller)) {
    refusal = "REC armed";
  } else {
    v = s->program_param ? s->program_param(anchor, kProgramTarget, kVolumeParam) : -1;
    // Written as a negated range so that NaN is refused as well as the -1 of a missing reader.
    if (!(v >= 0 && v <= 1)) refusal = "no anchor value";
  }
  if (refusal) {
    bkn_log("padmix: %s of %d items: no undo step (%s)\n", kind, changed, refusal);
    return;
  }
  char name[64];
  const char* noun = padmix_msel_noun(level);
  if (b.count == 1) {
    snprintf(name, sizeof name, "%s %s", padmix_level_name(level), kind);
  } else {
    snprintf(name, sizeof name, "Multi Select %d %s", b.count, noun);
  }
  // The ring keeps these items after the batch is reused, so they are copied; ownership passes to
  // the slot below, and the failing exits before that free them.
  auto* items = static_cast<padmix_hist_item*>(malloc(sizeof(padmix_hist_item) * size_t(changed)));
  if (!items) {
    bkn_log("padmix: %s of %d items: no undo step (no memory)\n", kind, changed);
    return;
  }
  int n = 0;
  for (int i = 0; i < b.count; i++) {
    padmix_hist_item& it = b.items[i];
    if (padmix_hist_locate(level, &it) && padmix_hist_differs(what, it.before, it.after) && n < changed)
      items[n++] = it;
  }
  uintptr_t manager = manager_of(controller);
  long held = H->history_size ? H->history_size(manager) : -1;
  if (held > kPadmixRing) bkn_log("padmix: the history holds %ld steps, our list %d\n", held, kPadmixRing);
  if (H->multisel_turn_end) H->multisel_turn_end();
  // Remembered to tell afterwards whether the anchor writes produced a new group; if the last
  // group is unchanged there is no id to file the items under.
  uintptr_t before = H->last_group ? H->last_group(manager) : 0;
  if (!group_open(manager, name)) {
    bkn_log("padmix: %s of %d items: no undo step (group slot busy)\n", kind, changed);
    free(items);
    return;
  }
  // v was just read from this parameter, so writing it back fills the group without changing the
  // value.
  for (int i = 0; i < 2; i++) s->param_command(controller, anchor, kProgramTarget, kVolumeParam, 1, v, v);
  H->group_end();
  uintptr_t group = H->last_group ? H->last_group(manager) : 0;
  if (!group || group == before) {
    bkn_log("padmix: %s of %d items: the anchor group is not in the history -- no undo\n", kind, changed);
    free(items);
    return;
  }
  // A group id seen before replaces its own entry, so that a lookup finds just one; otherwise the
  // next slot in turn gives up its old entry.
  int slot = -1;
  for (int i = 0; i < kPadmixRing && slot < 0; i++)
    if (ring[i].group == group) slot = i;
  if (slot < 0) {
    slot = next_slot;
    next_slot = (next_slot + 1) % kPadmixRing;
  }
  free_slot(ring[slot]);
  ring[slot] = padmix_hist_entry{group, what, level, n, items};
  bkn_log("padmix: %s of %d %s: one undo step (group %p)\n", kind, b.count, noun, reinterpret_cast<void*>(group));
}

void padmix_history(uintptr_t group, int how) {
  // A negative how empties the ring and drops the pending batch uncommitted; 0 replays an undo and
  // a positive value a redo.
  if (how < 0) {
    for (padmix_hist_entry& e : ring) free_slot(e);
    next_slot = 0;
    g_batch.changed_ms.store(0);
    padmix_msel_volume_forget();
    return;
  }
  // Whatever the step was, the strip shows what the stock holds now.
  if (padmix_st().open.load()) padmix_post_refresh();
  // Free slots hold group 0, so searching for 0 would match one of them.
  if (!group) return;
  padmix_hist_entry* e = nullptr;
  for (padmix_hist_entry& r : ring)
    if (r.group == group) e = &r;
  if (!e) return;
  bool undo = how == 0;
  // Only the first item still found is tested: an undo expects its after value, a redo its before
  // value. If a step went 2 to 4 and the item now holds 3, nothing is written.
  for (int i = 0; i < e->count; i++) {
    padmix_hist_item& it = e->items[i];
    uintptr_t located = padmix_hist_locate(e->level, &it);
    if (!located) continue;
    uint8_t now[32];
    if (!padmix_hist_read(e->kind, e->level, &it, located, now) ||
        padmix_hist_differs(e->kind, now, undo ? it.after : it.before)) {
      bkn_log("padmix: group %p is not our Out / Grp step any more -- forgotten\n", reinterpret_cast<void*>(group));
      // Clearing the id stops later matches; the items stay allocated until the slot is reused or
      // the ring emptied.
      e->group = 0;
      return;
    }
    break;
  }
  int written = 0;
  for (int i = 0; i < e->count; i++) {
    padmix_hist_item& it = e->items[i];
    uintptr_t located = padmix_hist_locate(e->level, &it);
    if (located && padmix_hist_write(e->kind, e->level, &it, located, undo ? it.before : it.after)) written++;
  }
  bkn_log("padmix: %s of %s: %d of %d items\n", undo ? "undo" : "redo", kind_name(e->kind), written, e->count);
}

// Commits what is pending in a fixed order; the two commits defined here return at once when
// nothing is.
void padmix_turn_end() {
  padmix_msel_volume_commit();
  padmix_mutegrp_commit();
  padmix_outgrp_commit();
  padmix_msel_volume_forget();
}
