// Pad Mix ERASE with a knob or button: the automation of the strip's volume, a slot's on/off or
// an effect-page knob's parameter goes to the mixer view's erase window; the master keeps none.
#include <cstdio>

#include "mixer/killeq.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/mixmeter/mixmeter.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_actions_run.h"
#include "mixer/padmix/padmix_history.h"
#include "mixer/padmix/padmix_input.h"
#include "mixer/padmix/padmix_page.h"
#include "mixer/padmix/padmix_state.h"

namespace {
constexpr int kEraseVolume = 1, kEraseOnOff = 2, kErasePageKnob = 3, kProgramTarget = 257;
constexpr int kStripSlots = 4;
constexpr int kMaxPairs = 2;
const char* const kKillEqBands[] = {"Low", "Mid", "High"};

// The effect in the strip's slot when the slot is one Pad Mix shows, else 0.
uintptr_t slot_effect(const strip_target& t, int slot) {
  const padmix_stock* s = padmix_stock_used();
  int count = s && s->count_inserts && t.chain ? s->count_inserts(t.chain) : 0;
  if (slot < 0 || slot >= (count < kStripSlots ? count : kStripSlots) || !s->get_insert) return 0;
  return s->get_insert(t.chain, slot);
}

// A page knob's parameter id and label: a Kill EQ band's first parameter, else the knob's own.
bool page_knob(const strip_target& t, int slot, uintptr_t fx, uint32_t page_uid, int knob, int* param, char* label,
               size_t n) {
  int count = knobfx_fx_count(fx);
  if (knob < 0 || knob >= kPageKnobs) return false;
  if (killeq_is && killeq_is(fx)) {
    int idx[kMaxPairs];
    float values[kMaxPairs];
    if (knob >= int(sizeof kKillEqBands / sizeof *kKillEqBands) || !killeq_params ||
        killeq_params(fx, knob, idx, values, padmix_keq_get(knob)) < 1 || idx[0] < 0 || idx[0] >= count)
      return false;
    *param = padmix_fx_param_id(t.target, slot, idx[0]);
    snprintf(label, n, "Kill EQ %s", kKillEqBands[knob]);
    return true;
  }
  uint32_t uid = 0;
  padmix_fx_name(fx, nullptr, 0, &uid);
  padmix_knobset k{};
  padmix_fx_knobs(fx, count, &k);
  int p = k.params[knob];
  if (uid != page_uid || p < 0 || p >= count) return false;
  *param = padmix_fx_param_id(t.target, slot, p);
  snprintf(label, n, "%s", k.names[knob]);
  return true;
}

}  // namespace

void padmix_erase_auto() {
  padmix_job_done(PMJ_ERASE);
  padmix_pending& p = padmix_pending_st();
  int what = p.erase_what.exchange(0), knob = p.erase_knob.exchange(-1);
  padmix_shared& st = padmix_st();
  if (!st.open.load()) return;
  // the effect page erases on its own slot and strip
  padmix_page_id page{};
  bool on_page = padmix_page_ident(&page);
  int level = on_page ? page.level : st.level.load();
  int slot = on_page ? page.slot : padmix_slot_of_row(level, st.row.load());
  strip_target t;
  if (!padmix_strip_resolve(level, &t)) return;
  if (level == PM_MASTER) {
    if (padmix_stock_used() && padmix_stock_used()->erase_notice)
      padmix_stock_used()->erase_notice("No automation on the master.");
    return;
  }
  uintptr_t fx = 0;
  if (what == kEraseOnOff || what == kErasePageKnob) {
    fx = slot_effect(t, slot);
    if (!fx || (on_page && (t.program != page.program || t.target != page.target))) return;
  }
  int param;
  char label[32];
  if (what == kEraseVolume) {
    param = t.volume_param;
    snprintf(label, sizeof label, "%s", level == PM_PAD ? "Level" : "Volume");
  } else if (what == kEraseOnOff) {
    param = t.enable_base + slot;
    snprintf(label, sizeof label, "Insert %d On/Off", slot + 1);
  } else if (what != kErasePageKnob || !on_page || !page_knob(t, slot, fx, page.uid, knob, &param, label, sizeof label)) {
    return;
  }
  mixer_strip strip{};
  const padmix_stock* s = padmix_stock_used();
  if (s && s->strip_of && s->erase_window && s->strip_of(t.program, t.target == kProgramTarget ? -1 : t.target, &strip))
    s->erase_window(&strip, param, label);
}
