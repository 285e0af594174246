// The side file's wraps on the stock project save, new project and project load.
#include "core/builds/build.h"
#include "core/patch.h"
#include "core/sidecar.h"
#include "core/tempdir.h"

void sidecar_init(uintptr_t base) {
  auto wrap = [base](stock_sym fn, auto handler, const char* name) {
    return reinterpret_cast<decltype(handler)>(
        install_wrap(stock_addr(base, fn), reinterpret_cast<const void*>(handler), name));
  };
  sidecar_stock s{};
  s.save = wrap(SYM_stock_save_project, sidecar_on_save, "sidecar_save");
  s.make_new = wrap(SYM_stock_new_project, sidecar_on_new, "sidecar_new");
  s.load = wrap(SYM_stock_load_project, sidecar_on_load, "sidecar_load");
  s.temp_xpj = tempdir_xpj;
  sidecar_use(s, sidecar_library_neighbours());
}
