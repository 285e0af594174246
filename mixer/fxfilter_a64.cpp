// The list filter in the library: its view of this build, the two turn wraps and the list thread.
#include <unistd.h>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/patch.h"
#include "core/settings.h"
#include "core/teardown.h"
#include "core/thread.h"
#include "files/vstcheck.h"
#include "mixer/fxdump.h"
#include "mixer/fxfilter.h"
#include "mixer/kfxpick.h"
#include "ui/dialog.h"
#include "ui/overlay.h"

namespace {
namespace L = stock_layout;

constexpr useconds_t kCycleUs = 30 * 1000;

// Static because fxfilter_use keeps only the pointer. The turn and encoder handlers stay null
// until their wraps succeed.
fxfilter_stock stock;

uintptr_t fx_select_screen() { return context_screen_object(this_build.vt[VT_InsertEffectScreen]); }

void fxfilter_turn_hook(uintptr_t screen, int mode, int delta) { fxfilter_on_turn(screen, mode, delta); }
void fxfilter_encoder_hook(uintptr_t list, int delta) { fxfilter_on_encoder(list, delta); }

void vstcheck_call() {
  if (vstcheck_notice) vstcheck_notice();
}

// Sleeps outside the teardown lock, so a teardown need not wait out the 30 ms. A refused
// teardown_enter ends the thread for good.
void* list_thread(void*) {
  static const fxfilter_view view = {
      .pick_shown = kfxpick_shown,
      .pick_target = kfxpick_target,
      .dialog_open = dialog_open,
      .other_screen = context_other_screen_active,
      .limit_notice = fxdump_limit_notice,
      .vstcheck = this_build.traits.no_vstcheck ? nullptr : vstcheck_call,
      .update = overlay_update,
  };
  for (;;) {
    usleep(kCycleUs);
    if (!teardown_enter()) return nullptr;
    fxfilter_cycle(view);
    teardown_leave();
  }
}

}  // namespace

// Only the first call does anything. The record is filled and published before the thread starts
// and the wraps go in, because both reach it through the published pointer.
void fxfilter_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  stock.base = base;
  stock.screen_class = this_build.vt[VT_InsertEffectScreen];
  stock.kfx_class = this_build.vt[VT_AC50KnobFxInserts];
  stock.screen_state = L::screen_state;
  stock.screen_knobfx = L::fxsel_knobfx;
  stock.screen_list = L::fxsel_list;
  stock.list_owner = L::fxlist_owner;
  stock.list_highlight = L::fxlist_highlight;
  stock.list_flags = L::fxlist_flags;
  stock.kfx_row = this_build.traits.kfx_row;
  stock.screen = fx_select_screen;
  stock.knobfx = context_knobfx_object;
  stock.rows = fxdump_kfx_rows;
  stock.hidden = settings_fx_hidden;
  // the handlers go on only to the trampolines: the stock entries would run the wraps again
  fxfilter_use(&stock);
  // A thread that fails to start is only logged: the wraps still go in, so turns skip hidden rows
  // while the own list is not drawn.
  if (thread_start_detached(list_thread, nullptr, 256 * 1024) != 0) bkn_log("fxfilter: list thread not started\n");
  // stock_wrap's result is what the hook's handler calls to go on. The two wraps are independent,
  // so one can fail and leave the other working.
  if (auto* turn = stock_wrap(base, SYM_stock_knobfx_turn, fxfilter_turn_hook, "fxfilter"))
    stock.turn = turn;
  else
    bkn_log("fxfilter: turn wrap failed -- hidden rows stay reachable by turns -- hook off\n");
  if (auto* enc = stock_wrap(base, SYM_stock_knobfx_list_encoder, fxfilter_encoder_hook, "fxfilter_list"))
    stock.encoder = enc;
  else
    bkn_log("fxfilter: encoder wrap failed -- hidden rows stay reachable by the list -- hook off\n");
}
