// The Resample Pad's install: the stock calls, the wraps in their order (each only once the one
// before is in; the pad-event wrap may fail alone), the destination-track redirect, then the
// chops and the screen additions.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "core/uipost.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padfxfix.h"
#include "sample/keydet.h"
#include "sample/rs.h"
#include "sample/rschops.h"
#include "sample/rsui.h"
#include "sample/tail.h"

namespace {
// Kept for kind3, which works out its stock address from it at each call; rs_init sets it before
// it puts any hook in.
uintptr_t stock_base;
// Lives for the whole run, so the pointer given to rs_use stays valid while rs_init goes on to
// replace entries in it.
rs_stock s;

using kind3_10 = int64_t(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                         uint64_t);
using kind3_9 = int64_t(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t);

// `n` is the count rs_kind3_args returns: nine on stock 1.3.0, which takes one trailing zero, else
// ten. The call is made through a type with exactly that many parameters, because the arguments
// past the eighth go on the stack on this platform. Any `n` but 9 reads a[9], so the array must
// then hold ten values.
int64_t kind3(const uint64_t* a, int n) {
  uintptr_t at = stock_addr(stock_base, SYM_stock_render_kind3);
  if (n == 9) return reinterpret_cast<kind3_9*>(at)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8]);
  return reinterpret_cast<kind3_10*>(at)(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9]);
}

void closed_on_ui(void*) { rs_screen_closed(); }
// rs_screen_closed has to run on the UI thread, so the close is posted there rather than handled
// in place. With no post function the close is not passed on.
void screen_closed() {
  if (stock_post_fn post = uipost_fn()) ui_post(post, closed_on_ui);
}

int print_pfx() { return settings_resample_pfx(); }
int print_kfx() { return settings_resample_kfx(); }
}  // namespace

void rs_init(uintptr_t base) {
  static bool done;
  // The flag is set before the work, so a call that stopped at a failed wrap is not tried again.
  if (done) return;
  done = true;
  stock_base = base;
  // The hooked functions first get their direct stock addresses, so these entries are usable even
  // before, or without, a wrap.
  s.pad = stock_fn<uint64_t(uintptr_t, long)>(base, SYM_stock_resample_pad);
  s.kind2 = stock_fn<uint64_t(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t)>(
      base, SYM_stock_render_kind2);
  s.pad_event = stock_fn<uint64_t(uintptr_t, uint64_t, uint64_t, uint64_t, uintptr_t)>(base, SYM_stock_render_pad_event);
  s.done = stock_fn<void(uintptr_t, uintptr_t)>(base, SYM_stock_resample_done);
  s.dest_track = stock_fn<uintptr_t(uintptr_t, uintptr_t)>(base, SYM_stock_resample_dest_track);
  s.kind3 = kind3;
  s.set_trigger = stock_fn<void(uintptr_t, long)>(base, SYM_stock_set_pad_trigger);
  s.set_route = stock_fn<void(uintptr_t, const void*)>(base, SYM_stock_set_output_route);
  s.set_slot_int = stock_fn<void(uintptr_t, long, long)>(base, SYM_stock_set_pad_slot_int);
  s.set_slot_float = stock_fn<void(uintptr_t, long, float)>(base, SYM_stock_set_pad_slot_float);
  s.set_float = stock_fn<void(uintptr_t, float)>(base, SYM_stock_set_float);
  s.set_int = stock_fn<void(uintptr_t, long)>(base, SYM_stock_set_int);
  s.set_u32 = stock_fn<void(uintptr_t, uint32_t)>(base, SYM_stock_set_u32);
  s.set_level = stock_fn<void(uintptr_t, float)>(base, SYM_stock_set_pad_level);
  s.set_bool = stock_fn<void(uintptr_t, long)>(base, SYM_stock_set_bool);
  s.responder_enable = stock_fn<void(uintptr_t, long)>(base, SYM_stock_responder_enable);
  s.set_inserts_on = stock_fn<void(uintptr_t, long)>(base, SYM_stock_set_inserts_on);
  s.handle_init = stock_fn<void(void*)>(base, SYM_stock_handle_init);
  s.master_bus = stock_addr(base, SYM_stock_master_bus);
  s.drum_vtable = stock_vtable(base, VT_DrumProgram);
  s.program_inserts = this_build.traits.program_inserts;
  // Decides between the nine and ten argument forms of the kind-3 call.
  s.stock_130 = this_build.traits.stock_130;
  s.mode_pad = settings_resample_pad;
  s.print_pfx = print_pfx;
  s.print_kfx = print_kfx;
  s.setting_tail = settings_resample_tail;
  s.drum_tracks = padroute_drum_tracks;
  s.setter = context_setter_object;
  s.kfx_master = knobfx_master;
  s.kfx_slot = knobfx_slot;
  s.kfx_master_on = knobfx_master_on;
  s.kfx_perf_slot = knobfx_perf_slot;
  s.kfx_any_insert_on = knobfx_any_insert_on;
  s.kfx_submix = knobfx_submix;
  s.kfx_submix_count = knobfx_submix_count;
  s.last_group = knobfx_last_group;
  s.padfx_on = padfxfix_on;
  s.keydet_auto = keydet_auto;
  s.undo_label = rsui_undo_label;
  s.warn = rsui_warn;
  s.chops_snapshot = rschops_snapshot;
  s.chops_write = rschops_write;
  s.chops_clear = rschops_clear;
  s.sample_tail = tail_render_seconds;
  s.now = now_ms;
  // The table is handed over before the first wrap, since a handler can run as soon as its wrap is
  // in and needs these entries.
  rs_use(&s);
  // the stock function each wrap replaces: without "rs_done" nothing of the feature is in
  if (auto t = stock_wrap(base, SYM_stock_resample_done, rs_on_done, "rs_done")) s.done = t;
  else return;
  // The entry changes to what stock_wrap returns, because the stock address now leads to the
  // handler and calling it would enter the handler again. On failure the done wrap stays in, while
  // the chops and the screen additions are never set up.
  if (auto t = stock_wrap(base, SYM_stock_render_kind2, rs_on_kind2, "rs_kind2")) s.kind2 = t;
  else return;
  if (auto t = stock_wrap(base, SYM_stock_resample_pad, rs_on_pad, "rs_pad")) s.pad = t;
  else return;
  // No return here: on failure the entry keeps its direct stock address and the install goes on.
  if (auto t = stock_wrap(base, SYM_stock_render_pad_event, rs_on_pad_event, "rs_pad_event")) s.pad_event = t;
  // Only this one call is redirected, not the function itself, so s.dest_track keeps the direct
  // address and needs no trampoline.
  const stock_call_site& c = this_build.call[CALL_rs_track];
  s.track_redirected = install_call_redirect(base + c.site, stock_addr(base, SYM_stock_resample_dest_track),
                                             reinterpret_cast<const void*>(rs_on_dest_track), "rs_track") == 0;
  rschops_init(base);
  // Registered before rsui_init, so the close callback is already known when the screen additions
  // go in.
  rsui_on_close(screen_closed);
  rsui_init(base);
}
