// The mute flags' captures on the stock's two mute entry points.
#include "core/builds/build.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/uipost.h"
#include "tracks/clearpad/clearpad.h"

namespace {

stock_post_fn post_fn;

void post(void (*fn)(void*), uint64_t arg) { ui_post(post_fn, fn, arg); }

}  // namespace

// Stock functions are handed over before the captures go in, because clearpad_mute_entry posts
// nothing while S.post is null.
void mute_flags_init(uintptr_t b) {
  dispatch_neighbours().mute_flag_invoker = mute_flags_invoker;
  padroute_join(kLoadMuteFlags, bkn_mute_flags_loaded);
  post_fn = uipost_fn();
  const void* entry = reinterpret_cast<const void*>(clearpad_mute_entry);
  clearpad_mute_use({post, context_sequencer_object,
                     stock_fn<void (*)(uintptr_t, int)>(b, SYM_stock_set_bool)});
  int a = install_capture(stock_addr(b, SYM_stock_mute_reset), entry, "mutereset");
  int c = install_capture(stock_addr(b, SYM_stock_mute_program), entry, "muteprog");
  // Both installs must return 0 for this to be 1. If either fails, bkn_mute_flags_loaded does
  // nothing after a project load.
  clearpad_mute_captured(a == 0 && c == 0);
}
