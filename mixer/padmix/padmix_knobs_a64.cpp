// Pad Mix's strip knobs on this build: the stock's live parameter write.
#include "core/builds/build.h"
#include "mixer/padmix/padmix_knobs.h"

void padmix_knobs_init(uintptr_t base) {
  static padmix_knob_stock s;
  s.write_param = stock_fn<decltype(s.write_param)>(base, SYM_stock_apply_param);
  padmix_knobs_use(&s);
}
