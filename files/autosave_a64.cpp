// The stock autosave step wrapped: it runs only after a pause in the input.
#include <atomic>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/patch.h"
#include "core/peek.h"
#include "files/autosave.h"
#include "ui/sleep.h"

namespace {

using tick_fn = void(void* self);
tick_fn* stock_tick;
bool verbose;
int64_t began;  // the stock's autosave thread alone runs the step

void on_tick(void* self) {
  char said[96];
  if (!autosave_decide(now_ms64(), int64_t(sleep_last_input_ms()), &began, said, sizeof said)) return;
  if (said[0]) bkn_log("%s", said);
  int64_t t0 = now_ms64();
  stock_tick(self);
  int64_t took = now_ms64() - t0;
  if (verbose && took > 4) bkn_log("autosave: tick %ld ms\n", long(took));
}

}  // namespace

void autosave_init(uintptr_t base, int verbose_on) {
  static bool done;
  if (done || !stock_has(SYM_stock_autosave_tick)) return;
  done = true;
  verbose = verbose_on != 0;
  stock_tick = stock_wrap(base, SYM_stock_autosave_tick, on_tick, "autosave");
  if (stock_tick) bkn_log("autosave: waits for %d ms without input (at most %d s)\n", 3000, 60);
}
