// Extract in Chop mode: the selected slice to one pad or every chop to pads (or a new track),
// each pad a copy of the source pad playing one slice, the sequence notes that played those
// chops moved along, all in one named undo step. Outside Chop mode the stock Extract runs. Also
// the two stock event-list services other modules share: an empty stock event set and one
// undoable edit of an event list.
#pragma once
#include "core/common.h"
#include "core/peek.h"

// Makes the 48-byte area an empty stock ordered set (all zero, the header's links at itself);
// returns it.
BKN_EXPORT void* extract_rbt_init(void* set);
// One undoable stock edit of the list, named `name`: the remove set's events out, the add set's
// in. The command the stock made, else 0 (also before extract_init).
BKN_EXPORT uintptr_t extract_evlist_cmd(uintptr_t controller, uintptr_t list, void* remove, void* add, const char* name,
                                        int flags);
// 1 once extract_init has kept the stock functions the edit calls.
BKN_EXPORT int extract_ready();
// 1 when that Sample screen (0: the located one) is in Chop mode.
BKN_EXPORT int extract_chop_active(uintptr_t screen) BKN_WEAK;
// The pad chain's handler while the pick dialog is open: 1 consumed.
BKN_EXPORT int extract_pick_pad(int pad, int press, int release) BKN_WEAK;

// Moves the notes of every sequence that played an extracted chop on the source pad to its new
// pad (and the per-pad points inside them); removes the old events of overwritten pads. The map
// gives the pad of each chop (-1 none); used_before flags pads of the source program that were
// in use before the run. The number of sequences whose edit made no command.
BKN_EXPORT int extract_move_events(uintptr_t controller, uintptr_t src_program, int src_pad, uintptr_t dst_program,
                                   const int16_t map[128], const uint8_t used_before[128]);

// ---- texts and choices ----

void extract_pad_name(int pad, char out[4]);  // "A01" .. "H16"
// The slices of the instrument's first-layer sample: their count (0 when unreadable) and the
// first's address.
int extract_slices(uintptr_t instr, uintptr_t* first);
// The chop a note's variation byte selects: round(v x 127 / 254).
int extract_chop_of(int value);
// What the pick dialog shows for start pad s and n chops: r 0 all empty, 1 does not fit, 2 the
// source pad inside, 3 used pads inside; in_use flags the source program's pads.
struct extract_status {
  int r;
  char lines[3][40];
  const char* b3;  // null: B3 does nothing
  int b3_lit;
};
void extract_status_of(int s, int n, int source_pad, int track_mode, const uint8_t in_use[128], extract_status* out);
// The first pad: in Track mode the first run of n empty pads (else the first empty one, kept to
// 128 - n); in Pad mode first_free when below 128, else 0.
int extract_start_pad(int track_mode, int n, const uint8_t in_use[128], int first_free);
// The step's object "to PREFIXA01" or "to PREFIXA01-A08"; the popup's "PREFIXPad A01" or
// "PREFIXPads A01-A08".
void extract_step_object(const char* prefix, int s, int n, char* out, size_t size);
void extract_done_name(const char* prefix, int s, int n, char* out, size_t size);

// ---- what the module calls of the stock ----

struct extract_edit_answer {
  uintptr_t command, control;
};
struct extract_group {
  uintptr_t manager, group;
  int64_t depth;
};
struct extract_stock {
  extract_edit_answer (*edit_events)(uintptr_t controller, uintptr_t list, void* remove, void* add, void* third,
                                     const void* name, const void* second, int mode);
  void (*string_make)(void* s, const char* text);
  void (*string_free)(void* s);
  void (*release_ref)(uintptr_t control);
  // the event move
  uintptr_t (*sequence_at)(uintptr_t project, int index);
  uintptr_t (*event_list)(uintptr_t sequence, uintptr_t track, int zero);
  void (*event_copy)(void* out, uintptr_t record);
  void (*evset_insert)(void* set, const void* record);
  uintptr_t (*evset_find)(uintptr_t set, const void* record);
  void (*evset_free)(void* set, uintptr_t root);
  int (*per_note_param)(int id);
  // the run
  stock_post_fn post;
  int (*pad_in_use)(uintptr_t program, int pad);
  int (*first_free_pad)(uintptr_t program);  // -1 none
  extract_group (*group_begin)(uintptr_t manager, const void* name, const void* second);
  void (*group_end)(extract_group* record);
  void (*copy_pad)(uintptr_t controller, uintptr_t from, uintptr_t to, int from_pad, int to_pad);
  void (*set_pad_slice)(uintptr_t controller, uintptr_t region, uintptr_t slice, const void* name, const void* second);
  void (*set_param)(uintptr_t writer, uintptr_t program, int target, int id, float value);
  float (*param_value)(uintptr_t program, int pad, int id);
  int (*count_inserts)(uintptr_t chain);
  uintptr_t (*get_insert)(uintptr_t chain, int slot);
  void (*select_pad)(uintptr_t selection, int pad);
  void (*set_pad_bank)(uintptr_t bank, int index);
  uintptr_t (*layer_region)(uintptr_t layer);
  void (*stock_extract)(uintptr_t screen);  // the wrapped stock Extract
  uintptr_t base;                           // the stock load address (for the log's offsets)
};
void extract_use_stock(const extract_stock& stock);
const extract_stock& extract_stock_calls();
// The wrap of the stock Extract (extract_ui.cpp, in the library only).
void extract_pressed(uintptr_t screen);
void extract_init(uintptr_t base);  // extract_a64.cpp
