// Pad Mix's stock functions.
#include "core/builds/build.h"
#include "core/context.h"
#include "mixer/padmix.h"
#include "mixer/padmix_input.h"

void padmix_init(uintptr_t base) {
  static padmix_stock s;
  s.setter = context_setter_object;
  s.set_param = stock_fn<decltype(s.set_param)>(base, SYM_stock_set_param);
  s.count_inserts = stock_fn<decltype(s.count_inserts)>(base, SYM_stock_count_inserts);
  s.get_insert = stock_fn<decltype(s.get_insert)>(base, SYM_stock_get_insert);
  padmix_use_stock(&s);
  if (padmix_input_install) padmix_input_install(base);
}
