// Explode's stock functions, kept once; Explode installs no hooks.
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_automate.h"
#include "tracks/explode/explode.h"

namespace {

namespace L = stock_layout;

void (*string_free)(void* s);

// The program's pad-name method: a fresh stock string, read and released.
void pad_name(uintptr_t program, int pad, char* out, size_t size) {
  uintptr_t vtable = peek_ptr(program), method = vtable ? peek_ptr(vtable + 8 * L::program_pad_name_slot) : 0;
  out[0] = 0;
  if (!method) return;
  alignas(8) unsigned char name[L::stock_string_size] = {};
  reinterpret_cast<void (*)(uintptr_t, void*, int)>(method)(program, name, pad);
  peek_string(uintptr_t(name), out, size);
  string_free(name);
}

}  // namespace

void explode_init(uintptr_t base) {
  static explode_stock s;
  s.param = stock_fn<decltype(s.param)>(base, SYM_stock_param_normalized);
  s.set_output_route = stock_fn<decltype(s.set_output_route)>(base, SYM_stock_set_output_route);
  s.set_list_swing = stock_fn<decltype(s.set_list_swing)>(base, SYM_stock_set_list_swing);
  s.count_inserts = stock_fn<decltype(s.count_inserts)>(base, SYM_stock_count_inserts);
  s.get_insert = stock_fn<decltype(s.get_insert)>(base, SYM_stock_get_insert);
  s.set_param = stock_fn<decltype(s.set_param)>(base, SYM_stock_set_param);
  s.evset_insert = stock_fn<decltype(s.evset_insert)>(base, SYM_stock_evset_insert);
  s.erase_pad_mask = stock_fn<decltype(s.erase_pad_mask)>(base, SYM_stock_erase_pad_mask);
  s.set_pad_colour = stock_fn<decltype(s.set_pad_colour)>(base, SYM_stock_set_pad_colour);
  s.copy_pad = stock_fn<decltype(s.copy_pad)>(base, SYM_stock_copy_pad);
  s.pad_in_use = stock_fn<decltype(s.pad_in_use)>(base, SYM_stock_pad_in_use);
  s.undo = stock_fn<decltype(s.undo)>(base, SYM_stock_undo);
  s.pad_name = pad_name;
  string_free = stock_fn<decltype(string_free)>(base, SYM_stock_string_free);
  explode_use_stock(&s);
  stepscr_up().explode_ask.fill(explode_ask);
  // the step screen's track automate routes its tracks to a submix through Explode
  stepscr_automate_up().free_submix.fill(explode_free_submix);
  stepscr_automate_up().route_sub.fill(explode_route_sub);
  stepscr_automate_up().route_group.fill(explode_route_group);
  stepscr_automate_up().route_back.fill(explode_route_back);
}
