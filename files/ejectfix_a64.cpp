// The stock eject wrapped: the stock's eject first, then the empty folders it leaves.
#include "core/builds/build.h"
#include "core/patch.h"
#include "files/ejectfix.h"

namespace {

using eject_fn = int(void* self);
eject_fn* stock_eject;

int on_eject(void* self) {
  int r = stock_eject(self);
  ejectfix_after_eject("/media");
  return r;
}

}  // namespace

void ejectfix_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  sdaccess_use(dialog_ask);
  if (stock_has(SYM_stock_eject)) stock_eject = stock_wrap(base, SYM_stock_eject, on_eject, "ejectfix");
}
