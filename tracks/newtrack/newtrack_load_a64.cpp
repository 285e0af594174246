// The loads' stock functions and the three hooks on the stock's kit load and clip replacing.
#include "core/builds/build.h"
#include "core/patch.h"
#include "tracks/newtrack/newtrack_load.h"

// Fills one zeroed table with the stock functions and the kit load's vtable address, resolved from
// the load base, and hands it to newtrack_load_use. Plain entries are direct pointers. The hooked
// ones are what stock_wrap returns, so a handler can still reach the stock code through the same
// table.
void newtrack_load_init(uintptr_t base) {
  newtrack_load_stock s{};
  s.load_sample = stock_fn<decltype(s.load_sample)>(base, SYM_stock_load_sample);
  s.erase_pads = stock_fn<decltype(s.erase_pads)>(base, SYM_stock_erase_all_pads);
  s.pad_index = stock_fn<decltype(s.pad_index)>(base, SYM_stock_pad_name_index);
  s.copy_pad = stock_fn<decltype(s.copy_pad)>(base, SYM_stock_copy_pad);
  s.clip_lookup = stock_fn<decltype(s.clip_lookup)>(base, SYM_stock_clip_lookup);
  s.release_ref = stock_fn<decltype(s.release_ref)>(base, SYM_stock_release_ref);
  s.kit_vtable = stock_addr(base, SYM_stock_kitload_vtable);
  s.param_value = stock_fn<decltype(s.param_value)>(base, SYM_stock_param_normalized);
  // Storing the result matters: once wrapped, the stock address leads into the handler.
  s.clear_pool = stock_wrap(base, SYM_stock_clear_pool, newtrack_csp, "newtrack_csp");
  s.kit_perform = stock_wrap(base, SYM_stock_kitload_perform, newtrack_ltc, "newtrack_ltc");
  s.clip_replace = stock_wrap(base, SYM_stock_clip_replace, newtrack_cpc, "newtrack_cpc");
  newtrack_load_use(s);
}
