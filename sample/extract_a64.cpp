#include "core/builds/build.h"
#include "sample/extract.h"

void extract_init(uintptr_t base) {
  extract_stock s;
  s.edit_events = stock_fn<decltype(s.edit_events)>(base, SYM_stock_edit_events);
  s.string_make = stock_fn<decltype(s.string_make)>(base, SYM_stock_string_make);
  s.string_free = stock_fn<decltype(s.string_free)>(base, SYM_stock_string_free);
  s.release_ref = stock_fn<decltype(s.release_ref)>(base, SYM_stock_release_ref);
  extract_use_stock(s);
}
