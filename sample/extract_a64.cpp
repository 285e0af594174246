#include "core/builds/build.h"
#include "sample/extract.h"

void extract_init(uintptr_t base) {
  extract_stock s;
  s.edit_events = reinterpret_cast<decltype(s.edit_events)>(stock_addr(base, SYM_stock_edit_events));
  s.string_make = reinterpret_cast<decltype(s.string_make)>(stock_addr(base, SYM_stock_string_make));
  s.string_free = reinterpret_cast<decltype(s.string_free)>(stock_addr(base, SYM_stock_string_free));
  s.release_ref = reinterpret_cast<decltype(s.release_ref)>(stock_addr(base, SYM_stock_release_ref));
  extract_use_stock(s);
}
