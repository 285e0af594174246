// The knob-label hook on the stock routine: a redirect of its one call site that also hands
// over the register holding the parameter object.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/patch.h"
#include "ui/knobval.h"

void knobval_init(uintptr_t base, int debug) {
  knobval_stock s;
  s.draw_label = stock_fn<knobval_draw_fn>(base, SYM_stock_draw_label);
  s.text_width = stock_fn<decltype(s.text_width)>(base, SYM_stock_text_width);
  s.string_make = stock_fn<decltype(s.string_make)>(base, SYM_stock_string_make);
  s.string_free = stock_fn<decltype(s.string_free)>(base, SYM_stock_string_free);
  s.param_value = stock_fn<decltype(s.param_value)>(base, SYM_stock_param_value);
  knobval_use_stock(s, debug);
  const stock_call_site& site = this_build.call[CALL_knob_label];
  install_call_redirect_reg(base + site.site, stock_addr(base, SYM_stock_draw_label),
                            reinterpret_cast<const void*>(knobval_label), &knobval_param_cell,
                            stock_layout::knob_label_param_reg, "knobval");
}
