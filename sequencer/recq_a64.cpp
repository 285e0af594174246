// Rec Quantize's stock hooks: the toggle wraps, the popup and snap redirects, the Q text.
#include <cstdint>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/gate.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "core/sidecar.h"
#include "core/uipost.h"
#include "sequencer/recq.h"
#include "sequencer/stepscr/stepscr.h"

namespace {

using toggle_fn = void(uintptr_t controller);
toggle_fn* toggle_stock;
toggle_fn* toggle_post_stock;

// Reads the on bit on both sides of the stock toggle, so recq_toggled learns what the toggle did
// rather than what was asked: 0 then 1 is a switch on, and -1 means no quantiser at that reading.
void toggled_around(toggle_fn* stock, uintptr_t controller) {
  const int before = recq_on_bit();
  stock(controller);
  recq_toggled(before, recq_on_bit());
}
void on_toggle(uintptr_t controller) { toggled_around(toggle_stock, controller); }
void on_toggle_post(uintptr_t controller) { toggled_around(toggle_post_stock, controller); }

int on_step_edit() {
  const uintptr_t screen = context_step_edit_screen();
  return screen && context_step_edit_active && context_step_edit_active() &&
         !context_other_screen_active_but_nr(screen);
}

// Gives 0 once the redirect is in. The call site is checked first because its table entry is used
// to form the address to patch.
int redirect(uintptr_t base, stock_call site, stock_sym callee, const void* handler, const char* name) {
  if (!stock_has_call(site)) {
    bkn_log("%s: no call site in this build -- hook off\n", name);
    return -1;
  }
  return install_call_redirect(base + this_build.call[site].site, stock_addr(base, callee), handler, name);
}

struct snap_row {
  stock_call site;
  stock_sym callee;
  const void* handler;
  const char* name;
};
// Indexed by the i that recq_snap_all_or_none hands to snap_install and snap_restore, so both must
// see the same order. Recording has one row and note repeat two.
const snap_row snap_rows[kRecqSnapRedirects] = {
    {CALL_recq_rec_snap, SYM_stock_rec_snap, reinterpret_cast<const void*>(recq_on_rec_snap), "recq_rec_snap"},
    {CALL_recq_nr_divs, SYM_stock_snap_divs, reinterpret_cast<const void*>(recq_on_snap_divs), "recq_nr_divs"},
    {CALL_recq_nr_snap, SYM_stock_snap_repeat, reinterpret_cast<const void*>(recq_on_snap_repeat), "recq_nr_snap"},
};
// The install and restore callbacks take only an index, so the base reaches them through here; it
// must be set before recq_snap_all_or_none runs.
uintptr_t snap_base;
int tc_snap_in;

int snap_install(int i) {
  const snap_row& r = snap_rows[i];
  return redirect(snap_base, r.site, r.callee, r.handler, r.name);
}
// Writes the build's recorded instruction word back over the redirect. The word to replace is read
// from the site itself, since the redirect's encoding is not kept anywhere.
void snap_restore(int i) {
  const uintptr_t site = snap_base + this_build.call[snap_rows[i].site].site;
  patch_insn(site, peek_u32(site, 0), this_build.call[snap_rows[i].site].word, "recq_snap");
}

}  // namespace

int recq_tc_snap_in() { return tc_snap_in; }

void recq_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  // Zeroed first, so an entry that is not filled stays null and its step does nothing.
  recq_stock s{};
  s.controller = context_stepedit_object;
  stock_bind(s.set_float, base, SYM_stock_set_float);
  stock_bind(s.set_time_correct, base, SYM_stock_set_time_correct);
  s.post = uipost_fn();
  stock_bind(s.show_popup, base, SYM_stock_show_popup);
  stock_bind(s.rec_snap, base, SYM_stock_rec_snap);
  stock_bind(s.snap_divs, base, SYM_stock_snap_divs);
  stock_bind(s.snap_repeat, base, SYM_stock_snap_repeat);
  stock_bind(s.snap_tick, base, SYM_stock_snap_tick);
  stock_bind(s.tc_value, base, SYM_stock_tc_value);
  stock_bind(s.string_make, base, SYM_stock_string_make);
  s.tc_user = stepscr_tc_user;
  s.tc_holder = stepscr_tc_holder;
  s.tc_ours = stepscr_tc_ours;
  s.tc_set_user = stepscr_tc_set_user;
  s.hide_triplets = settings_hide_triplets;
  s.question_active = context_question_active;
  s.on_step_edit = on_step_edit;
  s.takeover_mode = context_param_takeover;
  s.sidecar_set = sidecar_set_recq_strength;
  // The table goes in before the hooks below, because a hooked stock call may arrive as soon as
  // its patch is written.
  recq_use(s, debug_on());

  toggle_stock = stock_wrap(base, SYM_stock_rq_toggle, on_toggle, "recq_toggle");
  toggle_post_stock = stock_wrap(base, SYM_stock_rq_toggle_post, on_toggle_post, "recq_toggle_post");
  // Two stock call sites share one handler. A site missing from this build costs only its own
  // redirect, and the setup goes on.
  redirect(base, CALL_recq_popup, SYM_stock_show_popup, reinterpret_cast<const void*>(recq_popup), "recq_popup");
  redirect(base, CALL_recq_popup_post, SYM_stock_show_popup, reinterpret_cast<const void*>(recq_popup),
           "recq_popup_post");
  snap_base = base;
  recq_snap_all_or_none(snap_install, snap_restore);
  // Kept apart from the all-or-none group: its failure leaves recording and note repeat as they
  // are, and recq_tc_snap_in() goes on returning 0.
  if (redirect(base, CALL_recq_tc_snap, SYM_stock_snap_tick, reinterpret_cast<const void*>(recq_on_tc_snap),
               "recq_tc_snap") == 0)
    tc_snap_in = 1;
  else
    bkn_log("recq: Time Correct snap redirect not in -- Time Correct uses the Strength\n");
  stock_wrap(base, SYM_stock_q_text, recq_q_text, "recq_q_text");

  dispatch_join(cc_row::recq_cc, [](const cc_event& e) { return recq_cc(e.k, e.v, e.s, e.e); });
  // recq_note gives no verdict, so this row reports 0 for every note, while the controller row
  // above passes on what recq_cc returns.
  dispatch_join(rest_row::recq_note, [](const note_event& e) {
    recq_note(e.n, e.v);
    return 0;
  });
  sidecar_up().recq_strength_load.fill(recq_strength_load);
  context_up().recq_quant_found.fill(recq_quant_found);
  if (context_stepedit_object()) recq_quant_found();  // found before the hook was filled
}
