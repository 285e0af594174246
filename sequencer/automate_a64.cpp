// The automation writer's stock services.
#include "core/builds/build.h"
#include "sequencer/automate.h"

void automate_init(uintptr_t base) {
  static bool done;
  if (done || !base) return;
  done = true;
  automate_stock s{};
  s.make_event = stock_fn<decltype(s.make_event)>(base, SYM_stock_make_automation_event);
  s.edit = stock_fn<decltype(s.edit)>(base, SYM_stock_edit_events);
  s.string_make = stock_fn<decltype(s.string_make)>(base, SYM_stock_string_make);
  s.string_free = stock_fn<decltype(s.string_free)>(base, SYM_stock_string_free);
  s.release_ref = stock_fn<decltype(s.release_ref)>(base, SYM_stock_release_ref);
  automate_use_stock(s, base);
}
