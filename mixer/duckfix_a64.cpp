// The duck fix's wrap of the stock ducking routine.
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/patch.h"
#include "mixer/duckfix.h"

namespace {
namespace L = stock_layout;

const duckfix_layout layout{L::duck_group, L::duck_shared, L::duck_active, L::duck_done};
using routine_fn = void(uintptr_t instance, long a, long b);
routine_fn* call_stock;

void wrap(uintptr_t instance, long a, long b) {
  // Runs first, so the stock routine sees a done flag set here within the same call.
  duckfix_call(instance);
  if (call_stock) call_stock(instance, a, b);
}
}  // namespace

void duckfix_init(uintptr_t base) {
  static bool installed;
  if (installed) return;
  installed = true;
  // The layout is published before the wrap goes in, so the first wrapped call already has it.
  duckfix_use(&layout);
  call_stock = stock_wrap(base, SYM_stock_duck_routine, wrap, "duckfix");
}
