// The Color Comp binding on this build: its three wraps and the stock calls it makes.
#include <sys/syscall.h>
#include <unistd.h>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/sidecar.h"
#include "mixer/colorcomp.h"
#include "mixer/fxdump.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "mixer/perffx.h"

namespace {

namespace L = stock_layout;
// Filled step by step in colorcomp_init; post stays null until all three wraps are in place, and a
// null post keeps the module off.
colorcomp_stock s;
uintptr_t g_base;

// The kernel's thread id, used only to tell whether a chain dies on the thread that showed the
// screen.
long tid() { return long(syscall(SYS_gettid)); }
int drum_programs(uintptr_t programs[16]) {
  uintptr_t tracks[16] = {};
  int n = padroute_drum_tracks(tracks);
  // A track whose program cannot be read keeps its place in the list, so index i still means track
  // i + 1.
  for (int i = 0; i < n && i < 16; i++) programs[i] = peek_ptr(tracks[i] + L::track_program);
  return n < 16 ? n : 16;
}
int hidden_row() { return sidecar_row(3); }
// The table's callback takes no argument, so the library base is kept in g_base for it.
int effect_id() { return int(fxdump_effect_id(g_base, kColorCompUid)); }

void on_show(uintptr_t screen, uint64_t flag) { colorcomp_on_show(screen, flag); }
void on_dtor(uintptr_t chain) { colorcomp_on_dtor(chain); }
void on_meter(uintptr_t screen, uintptr_t effect) { colorcomp_on_meter(screen, effect); }

}  // namespace

void colorcomp_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  g_base = base;
  s.set_effect = stock_fn<void(uintptr_t, uintptr_t)>(base, SYM_stock_cview_set_effect);
  s.to_program = stock_fn<void(uintptr_t, uintptr_t)>(base, SYM_stock_cview_program);
  s.ref_entry = stock_fn<uintptr_t(uintptr_t, int)>(base, SYM_stock_program_ref);
  s.acquire = stock_fn<void(uintptr_t)>(base, SYM_stock_ref_acquire);
  s.release = stock_fn<void(uintptr_t)>(base, SYM_stock_ref_release);
  s.count_inserts = stock_fn<int(uintptr_t)>(base, SYM_stock_count_inserts);
  s.get_insert = stock_fn<uintptr_t(uintptr_t, int)>(base, SYM_stock_get_insert);
  s.uid = knobfx_uid;
  s.thread_id = tid;
  s.cscreen = perffx_cscreen;
  s.master = knobfx_master;
  s.drum_programs = drum_programs;
  s.submix = knobfx_submix;
  s.submix_count = knobfx_submix_count;
  s.hidden_row = hidden_row;
  s.chain_of = padmix_program_chain;
  s.effect_id = effect_id;
  s.track_add = padmix_track_add;
  // These are compared with the first word of the screen and meter objects before their fields are
  // used.
  s.cscreen_class = stock_vtable(base, VT_CompressorScreen);
  s.meter_class = stock_vtable(base, VT_CompressorMeter);
  s.screen_view = L::cscreen_view, s.view_effect = L::view_effect, s.view_program = L::view_program;
  s.screen_meter = L::cscreen_meter, s.meter_program = L::meter_program, s.meter_effect = L::meter_effect;
  s.ref_uses = L::ref_uses;
  s.raise_uses = !this_build.traits.ref_acquire_counts;
  // Checked before the first wrap, so a build lacking one of these functions is not patched at
  // all.
  bool ready = stock_has(SYM_stock_cscreen_show) && stock_has(SYM_stock_inserts_dtor) &&
               stock_has(SYM_stock_cscreen_meter) && s.set_effect && s.to_program && s.ref_entry && s.acquire &&
               s.release;
  auto* show = ready ? stock_wrap(base, SYM_stock_cscreen_show, on_show, "colorcomp_show") : nullptr;
  auto* dtor = ready ? stock_wrap(base, SYM_stock_inserts_dtor, on_dtor, "colorcomp_insdtor") : nullptr;
  auto* meter = ready ? stock_wrap(base, SYM_stock_cscreen_meter, on_meter, "colorcomp_meter") : nullptr;
  // An installed wrap has to call its trampoline, as the plain address would lead back into the
  // hook. Where the wrap failed, the plain address is the stock function itself.
  s.show = show ? show : stock_fn<void(uintptr_t, uint64_t)>(base, SYM_stock_cscreen_show);
  s.dtor = dtor ? dtor : stock_fn<void(uintptr_t)>(base, SYM_stock_inserts_dtor);
  s.meter = meter ? meter : stock_fn<void(uintptr_t, uintptr_t)>(base, SYM_stock_cscreen_meter);
  // The three work together: without the destructor wrap, for example, a binding could outlive its
  // chain. One failure therefore leaves the module off.
  if (show && dtor && meter) {
    s.post = padmix_post_fn;  // the stock UI queue, as the Pad Mix reaches it
  } else {
    bkn_log("colorcomp: wrap failed (show %p, dtor %p, meter %p) -- off\n", (void*)show, (void*)dtor, (void*)meter);
  }
  // Called even after a failure, because a hook that did get installed still forwards to the stock
  // through this table.
  colorcomp_use(&s);
}
