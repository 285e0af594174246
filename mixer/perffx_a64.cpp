// The performance-effect guard's eight wraps on the stock constructors and destructors.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/patch.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/perffx.h"

namespace {
// Fills the guard's table with stock functions and class vtables, then installs the wraps one by
// one, putting each trampoline in the table as it comes. The guard turns on only if its seven
// wraps are all in, while the timer keeper depends on the last wrap alone.
constexpr int kGuardWraps = PF_FBCTOR;  // the first seven make the guard; the last the timer keeper

struct wrap_row {
  stock_sym sym;
  perffx_fn handler;
  const char* name;
};
// Rows must keep the order of perffx_wrap, as one index picks both the stock function and the
// trampoline that run() calls.
const wrap_row kWraps[PF_WRAPS] = {
    {SYM_stock_insert_handler_ctor, perffx_on_hctor, "perffx_hctor"},
    {SYM_stock_insert_handler_dtor0, perffx_on_hdtor0, "perffx_hdtor0"},
    {SYM_stock_insert_handler_dtor1, perffx_on_hdtor1, "perffx_hdtor1"},
    {SYM_stock_padfx_props_ctor, perffx_on_pctor, "perffx_pctor"},
    {SYM_stock_padfx_props_dtor0, perffx_on_pdtor0, "perffx_pdtor0"},
    {SYM_stock_padfx_props_dtor1, perffx_on_pdtor1, "perffx_pdtor1"},
    {SYM_stock_compressor_setup, perffx_on_csetup, "perffx_csetup"},
    {SYM_stock_flexbeat_props_ctor, perffx_on_fbctor, "perffx_fbctor"},
};
}  // namespace

void perffx_init(uintptr_t base) {
  // A second run would point the trampolines back at the wrapped entries, which call themselves.
  static bool done = false;
  if (done) return;
  done = true;
  static perffx_stock s;
  s.get_insert = stock_fn<uintptr_t (*)(uintptr_t, int)>(base, SYM_stock_get_insert);
  s.count_inserts = stock_fn<int (*)(uintptr_t)>(base, SYM_stock_count_inserts);
  s.padfx_reset = stock_fn<void (*)(uintptr_t, int)>(base, SYM_stock_padfx_props_reset);
  s.padfx_scan = stock_fn<void (*)(uintptr_t, uintptr_t, int)>(base, SYM_stock_padfx_props_scan);
  s.handler_reset = stock_fn<void (*)(uintptr_t, int)>(base, SYM_stock_insert_handler_reset);
  s.handler_refresh = stock_fn<void (*)(uintptr_t, uintptr_t)>(base, SYM_stock_insert_handler_refresh);
  s.flexbeat_restart = stock_fn<void (*)(uintptr_t, uintptr_t, int, int)>(base, SYM_stock_flexbeat_restart);
  s.uid = knobfx_uid;
  s.cscreen_class = stock_vtable(base, VT_CompressorScreen);
  s.meter_class = stock_vtable(base, VT_CompressorMeter);
  s.flexbeat_class = stock_vtable(base, VT_FlexBeatProperties);
  // Until its trampoline is known a wrap runs the stock entry.
  for (int i = 0; i < PF_WRAPS; i++) s.stock[i] = stock_fn<perffx_fn>(base, kWraps[i].sym);
  // perffx_use keeps the pointer and makes no copy, so s is static and the later writes to it take
  // effect. It must come before the first wrap, whose handler reads the table through S.
  perffx_use(&s);
  int failed = -1;
  for (int i = 0; i < PF_WRAPS; i++) {
    perffx_fn t = stock_wrap(base, kWraps[i].sym, kWraps[i].handler, kWraps[i].name);
    if (t)
      s.stock[i] = t;
    else if (i < kGuardWraps && failed < 0)
      failed = i;
    else if (i == PF_FBCTOR)
      bkn_log("perffx: Flex Beat ctor wrap failed -- no timer keeper\n");
    if (i == PF_FBCTOR) s.keeper = t != nullptr;
  }
  // guard stays 0 here, which makes perffx_pre return early and leaves perffx_post nothing to do;
  // the wraps already in go on tracking objects.
  if (failed >= 0)
    bkn_log("perffx: wrap %d failed -- crash guard off\n", failed);
  else
    s.guard = 1;
}
