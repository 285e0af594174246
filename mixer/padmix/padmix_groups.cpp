// Pad Mix group writes: the Mute Grp knob step, whether a Multi Select set applies, and the
// staging of Out and Mute Grp edits that the history commits as one undo step each.
#include <cstring>

#include "core/bklog.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/peek.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/mselmix.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_history.h"
#include "mixer/padmix/padmix_input.h"
#include "mixer/padmix/padmix_state.h"
#include "ui/ktake.h"

namespace {

// Turns a step of the knob into a group number and keeps the gesture open until it is committed.
// padmix_mutegrp_apply takes the posted request, finds the item, reads its current group and asks
// the takeover state for the new one. A pad's group is only noted in the shared gesture and
// written at commit; a track's or submix's goes through padmix_batch_stage, which writes at once
// and keeps the earlier values for the undo step. A non-zero changed_ms marks either state as
// pending, and a step on another target commits the old gesture first.
constexpr int kTrackSteps = 9, kPadSteps = 33;              // groups 0..8 and 0..32
// Pad 5 takes target 5, track 5 takes 261 and submix 5 takes 517, so the same number on another
// level counts as a new takeover target.
constexpr int kTrackTakeBase = 256, kSubmixTakeBase = 512;  // takeover targets; a pad's is its number
constexpr int kGroupKnob = 1;                               // K2

ktake_state g_take{-1, 0, -1, -1, -1, {}, 0, {}};

int64_t now() {
  const padmix_stock* s = padmix_stock_used();
  int64_t t = s && s->now_ms ? s->now_ms() : now_ms64();
  return t > 0 ? t : 1;  // 0 means nothing pending
}

// The item a Mute Grp step addresses: its level, number (track and submix 1-based, pad 0-based),
// the track's name and the pad's program.
struct group_item {
  int level, number;
  char name[64];
  uintptr_t program;
};

bool focused_item(int level, group_item* it) {
  strip_target t;
  if (padmix_st().new_track_pending.load() || !padmix_strip_resolve(level, &t)) return false;
  it->level = level;
  if (level == PM_TRACK) {
    uintptr_t project = padroute_project();
    uintptr_t track = project ? peek_ptr(project + stock_layout::project_current_track) : 0;
    it->number = padmix_msel_focus(PM_TRACK) + 1;
    return it->number >= 1 && padmix_name_of(track, it->name, sizeof it->name) > 0;
  }
  // The focus counts from 0 and the item from 1, so a focus of -1 becomes 0 and fails.
  if (level == PM_SUBMIX) return (it->number = padmix_submix_focus() + 1) >= 1;
  if (level != PM_PAD) return false;
  it->number = padmix_msel_focus(PM_PAD);
  it->program = t.program;
  return it->number >= 0 && it->number < 128;
}

// An item the mixer views name: kind 0 track 1..n, 1 submix 1..count, 3 pad 0..127.
bool padmix_mutegrp_item(int kind, int number, group_item* it) {
  it->number = number;
  if (kind == 0) {
    uintptr_t tracks[16];
    int n = padroute_drum_tracks(tracks);
    it->level = PM_TRACK;
    return number >= 1 && number <= n && padmix_name_of(tracks[number - 1], it->name, sizeof it->name) > 0;
  }
  if (kind == 1) {
    it->level = PM_SUBMIX;
    return number >= 1 && number <= knobfx_submix_count();
  }
  if (kind != 3) return false;
  it->level = PM_PAD;
  it->program = padmix_drum_program();
  return it->program && number >= 0 && number < 128;
}

}  // namespace

// The set applies only when mselmix_bar gives at least 2 and the focus is in the set; an armed REC
// turns it off. A null controller skips the REC check, so the set still applies.
int padmix_msel_active(int level, uintptr_t controller) {
  if (level < 0 || level != padmix_msel_level()) return 0;
  if (!mselmix_bar || mselmix_bar(level) < 2) return 0;
  if (!mselmix_has || !mselmix_has(level, padmix_msel_focus(level))) return 0;
  return controller && padmix_rec_armed(controller) ? 0 : 1;
}

int padmix_batch_stage(int what, int level, const uint64_t* mask, int item, const void* value) {
  if ((what != PMB_OUT && what != PMB_MUTEGRP) || !value) return 0;
  uint64_t m[2] = {0, 0};
  if (mask) {
    memcpy(m, mask, sizeof m);
  } else if (item >= 0 && item < 128) {
    padmix_mask_set(m, item);
  }
  uint8_t v[32] = {};
  memcpy(v, value, what == PMB_OUT ? sizeof v : sizeof(int32_t));
  padmix_batch& b = padmix_batch_st();
  // A step with another kind, level or set ends the pending batch first, because its items hold
  // the starting values of the old gesture.
  if (b.changed_ms.load() && (b.what != what || b.level != level || memcmp(b.mask, m, sizeof m)))
    padmix_outgrp_commit();
  // Only the first step takes the snapshot: going 2, 3, 4 keeps 2 as before and ends with 4 as
  // after, so undo returns to 2.
  if (!b.changed_ms.load()) {
    b.what = what, b.level = level, b.count = 0;
    memcpy(b.mask, m, sizeof m);
    for (int i = 0; i < 128; i++) {
      uintptr_t holder = 0, owner = 0;
      if (!padmix_mask_has(m, i) || !padmix_msel_objects(level, i, &holder, &owner)) continue;
      padmix_hist_item& it = b.items[b.count];
      it = padmix_hist_item{};
      it.index = i;
      it.object = holder;
      if (level == PM_PAD) it.owner = owner;
      if (level == PM_TRACK) padmix_name_of(holder, it.name, sizeof it.name);
      // An item that can't be read doesn't advance b.count, so the next one reuses its place and
      // the write loop below never touches it.
      if (!padmix_hist_read(what, level, &it, padmix_hist_locate(level, &it), it.before)) continue;
      // Starting equal to before, an item whose write fails counts as unchanged at commit.
      memcpy(it.after, it.before, sizeof it.after);
      b.count++;
    }
    b.shown_level = padmix_st().level.load();
  }
  int took = 0;
  for (int i = 0; i < b.count; i++) {
    padmix_hist_item& it = b.items[i];
    if (!padmix_hist_write(what, level, &it, padmix_hist_locate(level, &it), v)) continue;
    memcpy(it.after, v, sizeof v);
    if (it.index == item) took = 1;
  }
  b.changed_ms.store(now());
  return took;
}

void padmix_mutegrp_touch() {
  std::atomic<int64_t>& at = padmix_mutegrp_st().changed_ms;
  int64_t was = at.load();
  if (was) at.compare_exchange_strong(was, now());  // a gesture committed meanwhile stays so
}

void padmix_mutegrp_apply() {
  padmix_job_done(PMJ_GROUP);
  padmix_pending& p = padmix_pending_st();
  padmix_request r = padmix_request_take(p.group);
  int value = r.value, kind = r.kind, number = r.number, level = r.level;
  // A request made for a level no longer shown is dropped.
  if (value < 0 || level != padmix_st().level.load()) return;
  padmix_msel_volume_commit();
  padmix_batch& b = padmix_batch_st();
  if (b.changed_ms.load() && b.what != PMB_MUTEGRP) padmix_outgrp_commit();
  group_item it{};
  bool focused = kind == -1;
  if (focused ? !focused_item(level, &it) : !padmix_mutegrp_item(kind, number, &it)) return;
  uintptr_t controller = padmix_controller();
  uint64_t mask[2] = {0, 0};
  bool multi = focused && padmix_msel_active(it.level, controller) && mselmix_mask;
  if (multi) mselmix_mask(it.level, mask);
  const padmix_hist_stock* h = padmix_hist_used();
  int current, target, steps;
  padmix_mutegrp_gesture& m = padmix_mutegrp_st();
  if (it.level == PM_TRACK) {
    current = h && h->mutegrp ? h->mutegrp(it.name) : 0;
    target = kTrackTakeBase + it.number, steps = kTrackSteps;
  } else if (it.level == PM_SUBMIX) {
    current = h && h->submixgrp ? h->submixgrp(it.number) : 0;
    target = kSubmixTakeBase + it.number, steps = kTrackSteps;
  } else {
    // The gesture has room for one pad or set, so a pending one is committed before another
    // overwrites it.
    if (m.changed_ms.load() && (m.program != it.program || m.pad != it.number || m.multi != int(multi) ||
                                (multi && memcmp(m.mask, mask, sizeof mask))))
      padmix_mutegrp_commit();
    // A pending group is not in the program yet, so it wins over the stored one: with 0 stored and
    // 3 pending, the next step starts from 3.
    int pending = padmix_mutegrp_pending(it.program, it.number);
    current = pending >= 0 ? pending : padmix_pad_group(it.program, it.number);
    target = it.number, steps = kPadSteps;
  }
  if (g_take.target_id != target) ktake_reset(&g_take, target);
  padmix_kshow(kGroupKnob, &g_take);
  int mode = padmix_takeover_mode();
  int group = ktake_index(&g_take, mode, padmix_kphys(kGroupKnob), value, current, steps);
  if (group < 0 || group == current) return;
  bool stored = true;
  if (it.level == PM_PAD) {
    m.program = it.program, m.pad = it.number, m.group = group, m.multi = multi;
    memcpy(m.mask, mask, sizeof mask);
    // Stored last, so a new gesture turns pending only once its fields are filled.
    m.changed_ms.store(now());
  } else {
    int32_t g = group;
    stored = padmix_batch_stage(PMB_MUTEGRP, it.level, multi ? mask : nullptr, it.number - 1, &g);
  }
  if (focused && stored) padmix_view_set_group(it.level, group);
  const char* noun = it.level == PM_PAD ? "pad" : it.level == PM_TRACK ? "track" : "submix";
  bkn_log("padmix: Mute Grp of %s %d: %d -> %d%s\n", noun, it.level == PM_PAD ? it.number + 1 : it.number, current,
          group, stored ? "" : " -- not stored");
}
