// The loads' stock functions and the three hooks on the stock's kit load and clip replacing.
#include "core/builds/build.h"
#include "core/patch.h"
#include "tracks/newtrack_load.h"

void newtrack_load_init(uintptr_t base) {
  // Each cast takes its type from the field it fills, so the struct's declarations are the only
  // signatures used here; a wrong one would still compile and fail at the call.
  newtrack_load_stock s{};
  auto fn = [base](stock_sym sym) { return stock_addr(base, sym); };
  s.load_sample = reinterpret_cast<decltype(s.load_sample)>(fn(SYM_stock_load_sample));
  s.erase_pads = reinterpret_cast<decltype(s.erase_pads)>(fn(SYM_stock_erase_all_pads));
  s.pad_index = reinterpret_cast<decltype(s.pad_index)>(fn(SYM_stock_pad_name_index));
  s.copy_pad = reinterpret_cast<decltype(s.copy_pad)>(fn(SYM_stock_copy_pad));
  s.clip_lookup = reinterpret_cast<decltype(s.clip_lookup)>(fn(SYM_stock_clip_lookup));
  s.release_ref = reinterpret_cast<decltype(s.release_ref)>(fn(SYM_stock_release_ref));
  // Kept as a plain address, since it is a table and not something to call.
  s.kit_vtable = fn(SYM_stock_kitload_vtable);
  // For the three wrapped entries the field holds what install_wrap returns, not the looked-up
  // address, which now leads to the newtrack_ hook.
  s.clear_pool = reinterpret_cast<decltype(s.clear_pool)>(
      install_wrap(fn(SYM_stock_clear_pool), reinterpret_cast<const void*>(newtrack_csp), "newtrack_csp"));
  s.kit_perform = reinterpret_cast<decltype(s.kit_perform)>(
      install_wrap(fn(SYM_stock_kitload_perform), reinterpret_cast<const void*>(newtrack_ltc), "newtrack_ltc"));
  s.clip_replace = reinterpret_cast<decltype(s.clip_replace)>(
      install_wrap(fn(SYM_stock_clip_replace), reinterpret_cast<const void*>(newtrack_cpc), "newtrack_cpc"));
  newtrack_load_use(s);
}
