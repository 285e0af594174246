// The stock undo-group functions of the step screen's group.
#include <cstring>

#include "core/builds/build.h"
#include "core/context.h"
#include "sequencer/stepscr.h"

namespace {

// At 24 bytes this is over the 16 that AArch64 returns in registers, so the callee writes it
// through an address passed in x8; returning the struct by value makes the compiler set that up.
struct group_record {
  unsigned char bytes[24];
};
group_record (*stock_begin)(uintptr_t manager, const void* name, const void* second);

// The caller's buffer must hold 24 bytes; its alignment doesn't matter to memcpy.
void begin(void* record, uintptr_t manager, const void* name, const void* second) {
  group_record r = stock_begin(manager, name, second);
  memcpy(record, &r, sizeof r);
}

}  // namespace

void stepscr_init(uintptr_t base) {
  // Static because stepscr_use_stock is given its address.
  static stepscr_stock s;
  stock_begin = stock_fn<decltype(stock_begin)>(base, SYM_stock_undo_group_begin);
  s.group_begin = begin;
  s.group_end = stock_fn<decltype(s.group_end)>(base, SYM_stock_undo_group_end);
  s.string_make = stock_fn<decltype(s.string_make)>(base, SYM_stock_string_make);
  s.string_free = stock_fn<decltype(s.string_free)>(base, SYM_stock_string_free);
  s.eraser = context_eraser_object;
  stepscr_use_stock(&s);
}
