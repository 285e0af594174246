// Pad Mix's strip knobs on this build: the stock's live parameter write, its parameter read and
// its route setter (called at its own address, so the submix route hook sees the write).
#include "core/builds/build.h"
#include "mixer/padmix_knobs.h"

void padmix_knobs_init(uintptr_t base) {
  static padmix_knob_stock s;
  s.write_param = stock_fn<decltype(s.write_param)>(base, SYM_stock_apply_param);
  s.param_value = stock_fn<decltype(s.param_value)>(base, SYM_stock_program_param);
  s.set_output_route = stock_fn<decltype(s.set_output_route)>(base, SYM_stock_set_output_route);
  padmix_knobs_use(&s);
}
