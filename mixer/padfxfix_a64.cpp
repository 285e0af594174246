// Pad FX Fixed's five wraps, in their order, each only once the one before is in place.
#include <cstdlib>

#include "audio/inmon.h"
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/dispatch.h"
#include "core/patch.h"
#include "core/settings.h"
#include "mixer/padfxfix.h"
#include "mixer/padmix/padmix.h"
#include "mixer/perffx.h"

void padfxfix_init(uintptr_t base) {
  // Set before the work, so a start that stopped halfway is not tried again and no function is
  // wrapped twice.
  static bool done = false;
  if (done) return;
  done = true;
  // Static because padfxfix_use keeps its address and the wraps read it long after this function
  // returns.
  static padfxfix_stock s;
  const char* debug = getenv("BRAKMOD_DEBUG");
  s.debug = debug && debug[0] == '1';
  // until a trampoline is known the stock entry runs
  s.press = stock_fn<void(uintptr_t, long, float)>(base, SYM_stock_padfx_press);
  s.pressure = stock_fn<void(uintptr_t, long, float)>(base, SYM_stock_padfx_pressure);
  s.release = stock_fn<void(uintptr_t, long)>(base, SYM_stock_padfx_release);
  s.leave = stock_fn<void(uintptr_t)>(base, SYM_stock_padfx_leave);
  s.process = stock_fn<void(uintptr_t, uint64_t, uint64_t, uint64_t)>(base, SYM_stock_padfx_process);
  s.get_param = stock_fn<float(uintptr_t, long)>(base, SYM_stock_padfx_param);
  s.set_param = stock_fn<void(uintptr_t, long, float)>(base, SYM_stock_padfx_set_param);
  s.props = perffx_padfx_props;
  s.processor_class = stock_vtable(base, VT_PadFxProcessor);
  s.table_class = stock_vtable(base, VT_PadFxPadTable);
  s.fixed = settings_padfx_fixed;
  s.fader_mix = settings_padfx_fader_mix;
  s.padfx_shown = padmix_padfx_shown;
  s.fader_takeover = context_fader_takeover;
  s.set_fixed = settings_set_padfx_fixed;
  // The table is handed over before the first wrap, since a wrap may be called as soon as it is in
  // place and calls through it.
  padfxfix_use(&s);
  inmon_up().padfxfix_follow_count.fill(padfxfix_follow_count);
  // the stock function each wrap replaces: a failed wrap leaves the rest unhooked
  if (auto t = stock_wrap(base, SYM_stock_padfx_release, padfxfix_on_release, "padfxfix_release")) s.release = t;
  else return;
  // If this or a later wrap fails, the ones in place stay. With s.on still 0 fixed() is false, so
  // they pass their calls on to the stock functions.
  if (auto t = stock_wrap(base, SYM_stock_padfx_pressure, padfxfix_on_pressure, "padfxfix_pressure")) s.pressure = t;
  else return;
  // Press follows release because it sets the momentary marks that the release wrap clears.
  if (auto t = stock_wrap(base, SYM_stock_padfx_press, padfxfix_on_press, "padfxfix_press")) s.press = t;
  else return;
  if (auto t = stock_wrap(base, SYM_stock_padfx_leave, padfxfix_on_leave, "padfxfix_leave")) s.leave = t;
  else return;
  if (auto t = stock_wrap(base, SYM_stock_padfx_process, padfxfix_on_process, "padfxfix_process")) s.process = t;
  else return;
  // Raised last: from here fixed() follows the setting, and presses can latch.
  s.on = 1;
  // The fader joins only after the five wraps, as its value reaches the pads through the process
  // wrap.
  dispatch_join(cc_row::padfxfix_cc, [](const cc_event& e) { return padfxfix_cc(e.k, e.v); });
  bkn_log("padfxfix: on (Fixed %s, fader %s)\n", settings_padfx_fixed() ? "on" : "off",
          settings_padfx_fader_mix() ? "Effect Mix" : "Fader Menu");
}
