// The "padroute_load" wrap on the stock project-load function.
#include "core/builds/build.h"
#include "core/context.h"
#include "core/patch.h"
#include "core/padroute.h"

void padroute_init(uintptr_t base) {
  padroute_stock s{};
  s.drum_program_vtable = stock_vtable(base, VT_DrumProgram);
  s.load = stock_wrap(base, SYM_stock_app_load_project, padroute_on_load, "padroute_load");
  padroute_use(s);
  padroute_app_source(context_app_object);
}
