// The automation writer's stock services.
#include "core/builds/build.h"
#include "sample/extract.h"
#include "sequencer/automate.h"

void automate_init(uintptr_t base) {
  static bool done;
  if (done || !base) return;
  done = true;
  automate_stock s{};
  s.set_init = extract_rbt_init;
  s.set_insert = stock_fn<decltype(s.set_insert)>(base, SYM_stock_evset_insert);
  s.set_free = stock_fn<decltype(s.set_free)>(base, SYM_stock_evset_free);
  s.edit = extract_evlist_cmd;
  automate_use_stock(s, base);
}
