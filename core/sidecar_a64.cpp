// The side file's wraps on the stock project save, new project and project load.
#include <cstdio>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/init.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/sidecar.h"
#include "core/tempdir.h"

namespace {

char told[96];

void show_told(void*) {
  if (!context_popup || context_popup("Message", told) != 0) bkn_log("sidecar: no stock popup for \"%s\"\n", told);
}

// Only ever one text, so the closure needs no copy of it.
void tell(const char* text) {
  snprintf(told, sizeof told, "%s", text);
  if (uintptr_t post = core_stock_cells()->post_to_ui) ui_post(reinterpret_cast<stock_post_fn>(post), show_told);
}

}  // namespace

void sidecar_init(uintptr_t base) {
  sidecar_stock s{};
  s.save = stock_wrap(base, SYM_stock_save_project, sidecar_on_save, "sidecar_save");
  s.make_new = stock_wrap(base, SYM_stock_new_project, sidecar_on_new, "sidecar_new");
  s.load = stock_wrap(base, SYM_stock_load_project, sidecar_on_load, "sidecar_load");
  s.temp_xpj = tempdir_xpj;
  s.tell = tell;
  sidecar_use(s, sidecar_library_neighbours());
}
