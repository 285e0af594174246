// The track-lifecycle module's stock functions and hooks.
#include <cstring>

#include "core/builds/build.h"
#include "tracks/newtrack.h"

namespace {

// The size matters: on arm64 a struct over 16 bytes is returned through an address passed in x8.
// Declaring a 24-byte return by value makes the compiler set that up, and group_begin then offers
// the same call with an ordinary record pointer.
struct group_record {
  unsigned char bytes[24];
};
group_record (*stock_group_begin)(uintptr_t manager, const void* name, const void* second);

void group_begin(void* record, uintptr_t manager, const void* name, const void* second) {
  group_record r = stock_group_begin(manager, name, second);
  memcpy(record, &r, sizeof r);
}

template <typename F>
F fn(uintptr_t base, stock_sym s) {
  return reinterpret_cast<F>(stock_addr(base, s));
}

}  // namespace

void newtrack_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  static newtrack_stock s;
  // Set before the table is handed over, because group_begin calls through it without a null
  // check.
  stock_group_begin = fn<decltype(stock_group_begin)>(base, SYM_stock_undo_group_begin);
  s.group_begin = group_begin;
  s.group_end = fn<decltype(s.group_end)>(base, SYM_stock_undo_group_end);
  s.string_make = fn<decltype(s.string_make)>(base, SYM_stock_string_make);
  s.string_free = fn<decltype(s.string_free)>(base, SYM_stock_string_free);
  s.select_track = fn<decltype(s.select_track)>(base, SYM_stock_select_track);
  s.drum_program_vtable = stock_vtable(base, VT_DrumProgram);
  newtrack_use_stock(s);
}
