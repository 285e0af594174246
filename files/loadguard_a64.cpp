// The load guard's stock hooks: the guarded stock file load with the safety net's marker.
#include <cstring>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/padroute.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/tempdir.h"
#include "files/loadguard.h"
#include "tracks/newtrack/newtrack_load.h"
#include "ui/dialog.h"

namespace {

using load_fn = void(uintptr_t loader, const void* path, int kit);
load_fn* stock_load;

int notice() {
  dialog_spec d{};
  d.title = "NOT ENOUGH MEMORY";
  d.lines[0] = "Too big to load now.";
  d.lines[1] = "Save, turn the VAZ off";
  d.lines[2] = "and on, then load again.";
  d.b3_label = "OK";
  d.no_b1_label = 1;
  return dialog_ask(&d);
}

const loadguard_env kEnv{loadguard_avail_mib, tempdir_xpj, notice};

void guarded_load(uintptr_t loader, const void* path, int kit) {
  char text[1024] = "";
  if (path) peek_string(uintptr_t(path), text, sizeof text);
  const char* p = text[0] ? text : nullptr;
  int is_kit = kit || (p && loadguard_is_kit(p, 0));
  if (!loadguard_check(p, is_kit)) return;
  if (p && newtrack_kit_post(p, kit)) return;
  if (is_kit) {
    stock_load(loader, path, kit);
    return;
  }
  loadguard_mark_loading();
  stock_load(loader, path, kit);
  if (loadguard_unmark()) bkn_log("loadguard: load ended without post-load, safety net on again\n");
}

}  // namespace

void loadguard_init(uintptr_t base) {
  loadguard_use(&kEnv);
  if (!(stock_load = stock_wrap(base, SYM_stock_load_file, guarded_load, "loadguard"))) {
    bkn_log("loadguard: no hook -- loads are not guarded (stock behaviour)\n");
    return;
  }
  padroute_join(kLoadLoadguard, [](uintptr_t) { loadguard_loaded(); });
}

void loadguard_loaded() {
  if (loadguard_unmark()) bkn_log("loadguard: load done, safety net on again\n");
}

void loadguard_kit(const char* path) {
  if (!loadguard_check(path, 1)) return;
  if (!newtrack_kit_post(path, 1)) bkn_log("loadguard: Load Kit '%s' not posted\n", path ? path : "?");
}
