// The metronome popup's stock hooks: the button handler's popup call, then the handler itself.
#include <cstdint>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/gate.h"
#include "core/patch.h"
#include "core/uipost.h"
#include "sequencer/metro.h"
#include "ui/dialog.h"

namespace {

using tap_fn = void(uintptr_t handler);
// Null until the button handler is wrapped; on_tap hands it to metro_tap as the way to run the
// stock handler.
tap_fn* tap_stock;

void on_tap(uintptr_t handler) { metro_tap(handler, tap_stock); }

}  // namespace

void metro_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  // now_ms stays null, so the module uses its own clock fallback.
  metro_stock s{};
  s.sequencer = context_sequencer_object;
  stock_bind(s.set_sound, base, SYM_stock_set_metro_sound);
  stock_bind(s.set_float, base, SYM_stock_set_float);
  s.post = uipost_fn();
  stock_bind(s.show_popup, base, SYM_stock_show_popup);
  s.question_active = context_question_active;
  s.takeover_mode = context_param_takeover;
  metro_use(s, debug_on());

  // Without this call site the stock popup could not be held back and would show along with the
  // dialog, so the button handler is not wrapped either. The redirect therefore goes in first.
  if (!stock_has_call(CALL_metro_popup)) {
    bkn_log("metro_popup: no call site in this build -- hook off\n");
    return;
  }
  if (install_call_redirect(base + this_build.call[CALL_metro_popup].site, stock_addr(base, SYM_stock_show_popup),
                            reinterpret_cast<const void*>(metro_popup), "metro_popup") != 0)
    return;
  tap_stock = stock_wrap(base, SYM_stock_metro_tap, on_tap, "metro_tap");
  // If the wrap fails, in_tap is never raised and metro_popup passes each popup on to the stock.
  if (!tap_stock) return;
  // TAP TEMPO passes the open Metronome dialog on to the stock
  dispatch_join(rest_row::dialog_note,
                [](const note_event& e) { return metro_pass(e.n, e.v) ? 0 : dialog_note(e.n, e.v); });
}
