// The "padroute_load" wrap on the stock project-load function.
#include "core/builds/build.h"
#include "core/patch.h"
#include "core/padroute.h"

void padroute_init(uintptr_t base) {
  padroute_stock s{};
  s.drum_program_vtable = stock_vtable(base, VT_DrumProgram);
  s.load = reinterpret_cast<decltype(s.load)>(install_wrap(stock_addr(base, SYM_stock_app_load_project),
                                                           reinterpret_cast<const void*>(padroute_on_load),
                                                           "padroute_load"));
  padroute_use(s);
}
