// The stock functions the step screen calls, bound once by stepscr_init (stepscr_a64.cpp); host
// tests hand their own table. An unbound entry is null and its callers do nothing.
#pragma once
#include "core/common.h"
#include "core/peek.h"

// What a stock edit returns: the command (non-null: one undoable edit was done) and its shared
// pointer's control block, dropped at once with release_ref.
struct stock_cmd_ref {
  uintptr_t command, control;
};
// The stock's filter closure for erase_events: bit 0 of the invoker's answer accepts an event.
struct stock_filter_closure {
  unsigned char payload[16];
  int (*manager)(void* dst, const void* src, int op);
  int (*invoker)(const void* payload, uintptr_t event);
};

struct stepscr_fns {
  stock_post_fn post_to_ui;
  void (*set_pad_bank)(uintptr_t padbank_object, int bank);
  uintptr_t (*event_list)(uintptr_t sequence, uintptr_t track, int zero);
  uintptr_t (*sequence_at)(uintptr_t project, int index);
  int (*pad_in_use)(uintptr_t program, int pad);
  void (*stepedit_locate)(uintptr_t controller, int64_t tick);
  void (*stepedit_select_pad)(uintptr_t controller, int pad);
  void (*stepedit_delete)(uintptr_t controller);
  void (*add_event)(uintptr_t controller, int pad, int zero, float velocity);
  stock_cmd_ref (*replace_event)(uintptr_t host, uintptr_t list, const void* old_record, const void* new_record);
  // `variation` is the record's variation mask field (ev_varmask)
  void (*set_note_tune)(void* variation, int a, int b, int semitones);
  void (*set_note_variation)(void* variation, int kind, float value, int range);
  void (*release_ref)(uintptr_t control);
  void (*set_time_correct)(uintptr_t holder_plus_8, int value);
  stock_cmd_ref (*erase_events)(uintptr_t host, uintptr_t clip, const stock_filter_closure* filter,
                                const void* name);
  int (*erase_filter_match)(const void* filter, uintptr_t event);  // PACIASP / BTI c checked, else null
  // remove and add are stock event sets; pairs the replacement list (old, new records)
  stock_cmd_ref (*edit_events)(uintptr_t host, uintptr_t list, void* remove, void* add, void* pairs,
                               const void* name, const void* empty, int two);
  void (*evset_insert)(void* set, uintptr_t event);
  uintptr_t (*evset_find)(void* set, const void* record);
  void (*evset_free)(void* set, uintptr_t root);
  void (*event_copy)(void* out_record, uintptr_t event);
  void (*event_push)(void* pairs, const void* pair);  // one pair: old then new record, 112 bytes
  void (*event_pairs_free)(void* pairs);
  void (*string_make)(void* s, const char* text);
  void (*string_free)(void* s);
  // 24-byte group record through a wrapper (the stock returns it indirectly)
  void (*group_begin)(void* record, uintptr_t manager, const void* name, const void* second);
  void (*group_end)(void* record);
  uintptr_t playstate_method;  // the play-state object's slot 3, compared only
  // Track edits: the sequence pick and the Sequencer's class entry (compared only)
  void (*select_sequence)(uintptr_t sequencer, int index, int a, int b, int c);
  uintptr_t sequencer_vtable;
};
// The bound table (never null; entries may be).
const stepscr_fns& stepscr_fn();
// Safe reads of signed stock words.
inline int32_t stepscr_peek_i32(uintptr_t a, int32_t fallback) { return int32_t(peek_u32(a, uint32_t(fallback))); }
inline int64_t stepscr_peek_i64(uintptr_t a) { return int64_t(peek_ptr(a)); }
// A stock edit's shared-pointer control block dropped, as every caller must at once.
inline void stepscr_release(const stock_cmd_ref& r) {
  if (r.control && stepscr_fn().release_ref) stepscr_fn().release_ref(r.control);
}
// One stock erase of what the filter accepts, with its undo text: 1 when a command came back.
int stepscr_erase(uintptr_t host, uintptr_t clip, const stock_filter_closure& filter, const char* text);
void stepscr_bind_fns(const stepscr_fns* fns);  // the installer's table
void stepscr_use_fns(const stepscr_fns* fns);   // tests; null restores the bound one
