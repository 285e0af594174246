// Pad Mix ERASE with a knob or button: the automation of the strip's volume or a slot's on/off
// goes to the mixer view's erase window; the master keeps none.
#include <cstdio>

#include "mixer/mixmeter.h"
#include "mixer/mixview.h"
#include "mixer/padmix.h"
#include "mixer/padmix_actions_run.h"
#include "mixer/padmix_history.h"
#include "mixer/padmix_input.h"
#include "mixer/padmix_state.h"

namespace {
constexpr int kEraseVolume = 1, kEraseOnOff = 2, kProgramTarget = 257;
constexpr int kStripSlots = 4;
}  // namespace

void padmix_erase_auto() {
  padmix_job_done(PMJ_ERASE);
  padmix_pending& p = padmix_pending_st();
  int what = p.erase_what.exchange(0);
  p.erase_knob.exchange(-1);
  padmix_shared& st = padmix_st();
  // the effect page's knobs are erased from the page, which keeps its own slot and target
  if (!st.open.load() || st.fx_page_open.load()) return;
  int level = st.level.load();
  strip_target t;
  if (!padmix_strip_resolve(level, &t)) return;
  if (level == PM_MASTER) {
    mixview_erase_notice("No automation on the master.");
    return;
  }
  int param;
  char label[32];
  if (what == kEraseVolume) {
    param = t.volume_param;
    snprintf(label, sizeof label, "%s", level == PM_PAD ? "Level" : "Volume");
  } else if (what == kEraseOnOff) {
    const padmix_stock* s = padmix_stock_used();
    int slot = padmix_slot_of_row(level, st.row.load());
    int count = s && s->count_inserts && t.chain ? s->count_inserts(t.chain) : 0;
    if (slot < 0 || slot >= (count < kStripSlots ? count : kStripSlots) || !s->get_insert ||
        !s->get_insert(t.chain, slot))
      return;
    param = t.enable_base + slot;
    snprintf(label, sizeof label, "Insert %d On/Off", slot + 1);
  } else {
    return;
  }
  mixer_strip strip{};
  if (mixmeter_strip_of && mixmeter_strip_of(t.program, t.target == kProgramTarget ? -1 : t.target, &strip) &&
      mixview_erase_window)
    mixview_erase_window(&strip, param, label);
}
