// Default attack's stock hooks: the pad reset wrap and the direct parameter write.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/settings.h"
#include "core/uipost.h"
#include "sample/defattack.h"
#include "sample/eq/eq.h"

namespace L = stock_layout;

namespace {

stock_post_fn post_fn;
int (*stock_reset)(uintptr_t request);

void post(void (*invoker)(void*), uint64_t captured) { ui_post(post_fn, invoker, captured); }
uintptr_t track_program(uintptr_t track) { return track ? peek_ptr(track + L::track_program) : 0; }

// The stock reset runs first and its result is returned unchanged, so defattack_after_reset sees
// the pad as the reset left it. A null request passes on 0 as the pad.
int defattack_on_reset(uintptr_t request) {
  int result = stock_reset(request);
  defattack_after_reset(request ? peek_ptr(request + L::padreset_pad) : 0);
  return result;
}

}  // namespace

// The first call does all the work and later ones return at once, so the reset is wrapped once.
// The table is static because defattack_use is given its address, and it is filled and handed over
// before the wrap, so the reset hook finds it in place.
void defattack_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  static defattack_stock s;
  post_fn = uipost_fn();
  s.post = post;
  s.write_param = stock_fn<decltype(s.write_param)>(base, SYM_stock_write_param);
  s.setting = settings_default_attack;
  s.drum_tracks = padroute_drum_tracks;
  s.track_program = track_program;
  s.current_program = eq_current_program;
  s.pad_instr = eq_pad_instr;
  defattack_use(&s);
  padroute_join(kLoadDefattack, [](uintptr_t) { defattack_loaded(); });
  stock_reset = stock_wrap(base, SYM_stock_pad_reset, defattack_on_reset, "defattack_ric");
}
