// The stock functions Extract calls and its wrap of the stock Extract.
#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/freepad.h"
#include "core/init.h"
#include "core/patch.h"
#include "sample/extract.h"
#include "sequencer/stepscr/stepscr.h"

namespace {

// Kept at file scope because the table's first_free_pad takes only a program, so first_free has no
// parameter through which to get the address. extract_init fills it before it puts first_free in
// the table.
uintptr_t first_free_fn;
int first_free(uintptr_t program) { return stock_first_free_pad_of(first_free_fn, program); }

void wrapped(uintptr_t screen) { extract_pressed(screen); }

}  // namespace

// Runs its body once: a second call returns at the flag, so the stock Extract is not wrapped a
// second time over our own wrap.
void extract_init(uintptr_t base) {
  static bool done;
  if (done) return;
  done = true;
  extract_stock s{};
  s.edit_events = stock_fn<decltype(s.edit_events)>(base, SYM_stock_edit_events);
  s.string_make = stock_fn<decltype(s.string_make)>(base, SYM_stock_string_make);
  s.string_free = stock_fn<decltype(s.string_free)>(base, SYM_stock_string_free);
  s.release_ref = stock_fn<decltype(s.release_ref)>(base, SYM_stock_release_ref);
  s.sequence_at = stock_fn<decltype(s.sequence_at)>(base, SYM_stock_sequence_at);
  s.event_list = stock_fn<decltype(s.event_list)>(base, SYM_stock_event_list);
  s.event_copy = stock_fn<decltype(s.event_copy)>(base, SYM_stock_event_copy);
  s.evset_insert = stock_fn<decltype(s.evset_insert)>(base, SYM_stock_evset_insert);
  s.evset_find = stock_fn<decltype(s.evset_find)>(base, SYM_stock_evset_find);
  s.evset_free = stock_fn<decltype(s.evset_free)>(base, SYM_stock_evset_free);
  s.per_note_param = stepscr_per_note_param;
  // This one comes from the core's table of stock cells rather than from a symbol address, hence
  // the cast instead of stock_fn.
  s.post = reinterpret_cast<stock_post_fn>(core_stock_cells()->post_to_ui);
  s.pad_in_use = stock_fn<decltype(s.pad_in_use)>(base, SYM_stock_pad_in_use);
  first_free_fn = stock_addr(base, SYM_stock_first_free_pad);
  s.first_free_pad = first_free;
  s.group_begin = stock_fn<decltype(s.group_begin)>(base, SYM_stock_undo_group_begin);
  s.group_end = stock_fn<decltype(s.group_end)>(base, SYM_stock_undo_group_end);
  s.copy_pad = stock_fn<decltype(s.copy_pad)>(base, SYM_stock_copy_pad);
  s.set_pad_slice = stock_fn<decltype(s.set_pad_slice)>(base, SYM_stock_set_pad_slice);
  s.set_param = stock_fn<decltype(s.set_param)>(base, SYM_stock_set_param);
  s.param_value = stock_fn<decltype(s.param_value)>(base, SYM_stock_param_normalized);
  s.count_inserts = stock_fn<decltype(s.count_inserts)>(base, SYM_stock_count_inserts);
  s.get_insert = stock_fn<decltype(s.get_insert)>(base, SYM_stock_get_insert);
  s.select_pad = stock_fn<decltype(s.select_pad)>(base, SYM_stock_select_pad);
  s.set_pad_bank = stock_fn<decltype(s.set_pad_bank)>(base, SYM_stock_set_pad_bank);
  s.layer_region = stock_fn<decltype(s.layer_region)>(base, SYM_stock_layer_region);
  s.base = base;
  // What stock_wrap returns is the way back to the stock Extract: extract_pressed calls it outside
  // Chop mode. Null means the hook is off, as the log line below reports.
  s.stock_extract = stock_wrap(base, SYM_stock_extract, wrapped, "extract");
  // Handed over last, when every field is filled in, since extract_ui.cpp reaches the stock only
  // through this table.
  extract_use_stock(s);
  bkn_log("extract: init (%s)\n", s.stock_extract ? "wrapped" : "hook off -- stock Extract");
}
