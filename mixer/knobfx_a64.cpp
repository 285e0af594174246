// The Knob FX module's hooks on the stock: so far the undo, redo and load-sync wraps.
#include "core/builds/build.h"
#include "core/patch.h"
#include "mixer/knobfx.h"

void knobfx_init(uintptr_t base) {
  static knobfx_stock s;
  s.undo = reinterpret_cast<decltype(s.undo)>(stock_addr(base, SYM_stock_undo));
  s.redo = reinterpret_cast<decltype(s.redo)>(stock_addr(base, SYM_stock_redo));
  s.sync = reinterpret_cast<decltype(s.sync)>(stock_addr(base, SYM_stock_knobfx_sync));
  knobfx_use_stock(s);
  if (void* t = install_wrap(stock_addr(base, SYM_stock_undo), reinterpret_cast<const void*>(knobfx_on_undo), "knobfx_undo"))
    s.undo = reinterpret_cast<decltype(s.undo)>(t);
  if (void* t = install_wrap(stock_addr(base, SYM_stock_redo), reinterpret_cast<const void*>(knobfx_on_redo), "knobfx_redo"))
    s.redo = reinterpret_cast<decltype(s.redo)>(t);
  if (void* t = install_wrap(stock_addr(base, SYM_stock_knobfx_sync), reinterpret_cast<const void*>(knobfx_on_sync),
                             "knobfx_sync"))
    s.sync = reinterpret_cast<decltype(s.sync)>(t);
}
