// The Knob FX module's hooks on the stock: so far the undo, redo and load-sync wraps.
#include "core/builds/build.h"
#include "core/patch.h"
#include "mixer/knobfx.h"

#include "audio/usb16.h"
#include "core/builds/layout.h"
#include "mixer/outroute.h"

namespace {
// The route names and choices read a submix's mixer strip.
uintptr_t submix_strip(int j) {
  uintptr_t program = knobfx_submix(j);
  return program ? program + stock_layout::program_strip : 0;
}
}  // namespace

void knobfx_init(uintptr_t base) {
  static knobfx_stock s;
  s.undo = stock_fn<decltype(s.undo)>(base, SYM_stock_undo);
  s.redo = stock_fn<decltype(s.redo)>(base, SYM_stock_redo);
  s.sync = stock_fn<decltype(s.sync)>(base, SYM_stock_knobfx_sync);
  knobfx_use_stock(s);
  knobfx_use_submix_class(stock_vtable(base, VT_SubmixProgram));
  outroute_use({knobfx_route, submix_strip, knobfx_submix_count, usb16_outs});
  if (auto t = stock_wrap(base, SYM_stock_undo, knobfx_on_undo, "knobfx_undo")) s.undo = t;
  if (auto t = stock_wrap(base, SYM_stock_redo, knobfx_on_redo, "knobfx_redo")) s.redo = t;
  if (auto t = stock_wrap(base, SYM_stock_knobfx_sync, knobfx_on_sync, "knobfx_sync")) s.sync = t;
}
