// The side file's wraps on the stock project save, new project and project load.
#include "core/builds/build.h"
#include "core/patch.h"
#include "core/sidecar.h"
#include "core/tempdir.h"

void sidecar_init(uintptr_t base) {
  sidecar_stock s{};
  s.save = stock_wrap(base, SYM_stock_save_project, sidecar_on_save, "sidecar_save");
  s.make_new = stock_wrap(base, SYM_stock_new_project, sidecar_on_new, "sidecar_new");
  s.load = stock_wrap(base, SYM_stock_load_project, sidecar_on_load, "sidecar_load");
  s.temp_xpj = tempdir_xpj;
  sidecar_use(s, sidecar_library_neighbours());
}
