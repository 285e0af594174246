// The track-lifecycle module's stock functions and hooks.
#include <cstring>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/context.h"
#include "core/init.h"
#include "core/patch.h"
#include "mixer/padmix/padmix.h"
#include "sequencer/stepscr/stepscr.h"
#include "tracks/newtrack/newtrack.h"


namespace {

// Ties the track-lifecycle code to the stock program. The init routine runs once: it resolves
// stock functions against the base address into one static table, gives the module that table, and
// redirects three stock call sites to the wrappers defined before it. Two wrappers guard calls
// that take an owner object; the third adds a loop step after a pad is given its sample. The
// wrappers call on through pointers that init fills, so those must be set before the redirects go
// in.
struct group_record {
  unsigned char bytes[24];
};
// Declared as returning the 24-byte struct by value because AArch64 hands back a struct of more
// than 16 bytes through an address in register x8, not through an argument register.
group_record (*stock_group_begin)(uintptr_t manager, const void* name, const void* second);

// Turns the by-value result into an ordinary out parameter, so that newtrack_group_open can call
// it like the other table entries. The record must have room for 24 bytes.
void group_begin(void* record, uintptr_t manager, const void* name, const void* second) {
  group_record r = stock_group_begin(manager, name, second);
  memcpy(record, &r, sizeof r);
}

// The owner guard: a stock call that passes a Q-Link owner object runs only with that object
// present and, where Pad Mix puts a replacement in place, only with the replacement.
int (*owner_release)(uintptr_t owner, uintptr_t track);
uintptr_t (*owner_find)(uintptr_t owner);
// With no replacement (zero is 0) a non-null owner passes; with one, only that same address
// passes. A null owner fails in both cases.
bool owner_usable(uintptr_t owner) {
  uintptr_t zero = padmix_qlink_zero();
  return owner && (!zero || owner == zero);
}

int guarded_release(uintptr_t owner, uintptr_t track) { return owner_usable(owner) ? owner_release(owner, track) : 0; }

// For an unusable owner the answer is the replacement itself, or 0 where there is none, without
// entering the stock function.
uintptr_t guarded_find(uintptr_t owner) {
  if (owner_usable(owner)) return owner_find(owner);
  return padmix_qlink_zero();
}

// A pad given its sample loops on layer 1.
void (*pad_sample_set)(uintptr_t program, int pad, int on);
void loop_after_sample(uintptr_t program, int pad, int on) {
  // The stock call comes first, so the loop is set on a pad that has already been given its
  // sample.
  pad_sample_set(program, pad, on);
  newtrack_loop_pad(program, pad, 0);
}

}  // namespace

void newtrack_init(uintptr_t base) {
  // A second call must not redirect the same call sites again.
  static bool done;
  if (done) return;
  done = true;
  // Static because newtrack_use_stock keeps its address, not a copy.
  static newtrack_stock s;
  stock_group_begin = stock_fn<decltype(stock_group_begin)>(base, SYM_stock_undo_group_begin);
  s.group_begin = group_begin;
  s.group_end = stock_fn<decltype(s.group_end)>(base, SYM_stock_undo_group_end);
  s.string_make = stock_fn<decltype(s.string_make)>(base, SYM_stock_string_make);
  s.string_free = stock_fn<decltype(s.string_free)>(base, SYM_stock_string_free);
  s.set_string = stock_fn<decltype(s.set_string)>(base, SYM_stock_set_string);
  s.select_track = stock_fn<decltype(s.select_track)>(base, SYM_stock_select_track);
  s.add_drum_track = stock_fn<decltype(s.add_drum_track)>(base, SYM_stock_add_drum_track);
  s.delete_tracks = stock_fn<decltype(s.delete_tracks)>(base, SYM_stock_delete_tracks);
  s.track_position = stock_fn<decltype(s.track_position)>(base, SYM_stock_track_position);
  s.move_track = stock_fn<decltype(s.move_track)>(base, SYM_stock_move_track);
  s.duplicate_track = stock_fn<decltype(s.duplicate_track)>(base, SYM_stock_duplicate_track);
  s.rename_track = stock_fn<decltype(s.rename_track)>(base, SYM_stock_rename_track);
  s.set_track_param = stock_fn<decltype(s.set_track_param)>(base, SYM_stock_set_track_param);
  s.set_pad_param = stock_fn<decltype(s.set_pad_param)>(base, SYM_stock_set_pad_param);
  s.program_by_name = stock_fn<decltype(s.program_by_name)>(base, SYM_stock_program_by_name);
  s.set_universal_colour = stock_fn<decltype(s.set_universal_colour)>(base, SYM_stock_set_universal_colour);
  s.padcolour_clear = stock_fn<decltype(s.padcolour_clear)>(base, SYM_stock_padcolour_clear);
  s.padcolour_option_a = stock_fn<decltype(s.padcolour_option_a)>(base, SYM_stock_padcolour_option_a);
  s.padcolour_option_b = stock_fn<decltype(s.padcolour_option_b)>(base, SYM_stock_padcolour_option_b);
  s.set_layer_loop = stock_fn<decltype(s.set_layer_loop)>(base, SYM_stock_set_layer_loop);
  s.layer_region = stock_fn<decltype(s.layer_region)>(base, SYM_stock_layer_region);
  s.set_bool = stock_fn<decltype(s.set_bool)>(base, SYM_stock_set_bool);
  s.pad_in_use = stock_fn<decltype(s.pad_in_use)>(base, SYM_stock_pad_in_use);
  s.count_inserts = stock_fn<decltype(s.count_inserts)>(base, SYM_stock_count_inserts);
  s.get_insert = stock_fn<decltype(s.get_insert)>(base, SYM_stock_get_insert);
  s.set_param = stock_fn<decltype(s.set_param)>(base, SYM_stock_set_param);
  s.post = reinterpret_cast<decltype(s.post)>(core_stock_cells()->post_to_ui);
  s.setter = context_setter_object;
  s.question = context_question_active;
  s.popup = context_popup;
  s.sequence_at = stock_fn<decltype(s.sequence_at)>(base, SYM_stock_sequence_at);
  s.event_list = stock_fn<decltype(s.event_list)>(base, SYM_stock_event_list);
  s.evset_free = stock_fn<decltype(s.evset_free)>(base, SYM_stock_evset_free);
  s.group_vtable = stock_addr(base, SYM_stock_group_vtable);
  s.evlist_vtable = stock_addr(base, SYM_stock_evlist_vtable);
  s.drum_program_vtable = stock_vtable(base, VT_DrumProgram);
  s.sequencer_vtable = stock_vtable(base, VT_Sequencer);
  newtrack_use_stock(s);
  stepscr_up().newtrack_delete_check.fill(newtrack_delete_check);
  stepscr_up().newtrack_delete.fill(newtrack_delete);

  // Set before the redirects below, since the guards call through these two pointers.
  owner_release = stock_fn<decltype(owner_release)>(base, SYM_stock_qlink_owner_release);
  owner_find = stock_fn<decltype(owner_find)>(base, SYM_stock_qlink_owner_find);
  bool tp = install_call_redirect(base + this_build.call[CALL_newtrack_tp].site, stock_addr(base, SYM_stock_qlink_owner_release),
                                  reinterpret_cast<const void*>(guarded_release), "newtrack_tp") == 0;
  bool tpf = install_call_redirect(base + this_build.call[CALL_newtrack_tpf].site, stock_addr(base, SYM_stock_qlink_owner_find),
                                   reinterpret_cast<const void*>(guarded_find), "newtrack_tpf") == 0;
  // Both guards must be in place: with one redirect failed, that call would still reach the stock
  // function with an unchecked owner. The module sees this late write because it holds the table
  // by address.
  s.owner_guard = tp && tpf;
  pad_sample_set = stock_fn<decltype(pad_sample_set)>(base, SYM_stock_pad_sample_set);
  install_call_redirect(base + this_build.call[CALL_newtrack_loop].site, stock_addr(base, SYM_stock_pad_sample_set),
                        reinterpret_cast<const void*>(loop_after_sample), "newtrack_loop");
  if (!s.owner_guard) bkn_log("newtrack: owner guard off -- no delete\n");
}
