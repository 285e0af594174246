// What Pad Mix's actions need of the stock, and the operations they run on the UI thread.
#pragma once
#include "core/common.h"
#include "mixer/padmix/padmix_state.h"

struct padmix_fx_loc {
  uintptr_t owner;
  int target, slot;
};

// Filled by the library; host tests fill fakes. A null entry is a missing stock call.
struct padmix_act_stock {
  uintptr_t (*controller)();  // the parameter writer (`padmix_setter`)
  uintptr_t (*manager)(uintptr_t cf);
  uintptr_t (*host)(uintptr_t cf);  // the controller behind the parameter writer
  int (*qlink)(uintptr_t cf);  // the Q-Link guard
  int (*question)();
  void (*set_param)(uintptr_t cf, uintptr_t program, int target, int id, float value);
  int (*count_inserts)(uintptr_t chain);
  uintptr_t (*get_insert)(uintptr_t chain, int slot);
  int (*insert_enabled)(uintptr_t chain, int slot);
  void* (*group_begin)(uintptr_t cf, const char* name);  // an open group, or null
  void (*group_end)(void* group);
  int (*fx_count)(uintptr_t fx);
  void (*fx_set)(uintptr_t fx, int index, float value);  // the effect's own setter, no undo
  int (*fx_location)(uintptr_t fx, padmix_fx_loc* out);
  void (*move_insert)(uintptr_t cf, const padmix_fx_loc* from, const padmix_fx_loc* to);
  uintptr_t (*project)();
  uintptr_t (*sequence_at)(uintptr_t project, int index);
  uintptr_t (*track_of)(uintptr_t program);
  uintptr_t (*event_list)(uintptr_t sequence, uintptr_t track);
  void (*erase_events)(uintptr_t cf, uintptr_t list, const void* want, const char* name);
  const uint8_t* (*note_map)(uintptr_t program);
  uintptr_t (*kfx)();
  uintptr_t (*plugins)();
  void (*open_subscreen)(uintptr_t mm, int mode);
  void (*hold_flips)(int ms);
  int (*playing)();
  void (*switch_mode)(uintptr_t mm, int mode);
  int (*drum_tracks)(uintptr_t tracks[16]);
  uintptr_t (*current_track)();
  void (*select_track)(uintptr_t track);
  int (*current_pad)();  // -1 when unknown or no program is current
  void (*select_pad)(int pad);
  int (*pad_bank)();  // 0..7, -1 unknown
  int (*name_entry)(uintptr_t mm, uintptr_t object, int kind);
  // The model's and Knob FX's answers; null: the library's own.
  int (*resolve)(int level, strip_target* out);
  int (*slot_active)(uintptr_t chain, int slot, uintptr_t fx);
  uint32_t (*uid)(uintptr_t fx);
  int (*perf_of)(uint32_t uid);
  int (*knob_slot)();
  void (*remove_done)(uintptr_t manager);
  // The catalogue's answers; null: the library's own.
  int (*list_rows)(uintptr_t kfx, struct fx_list_entry* out, int max);
  int (*list_preset)(uintptr_t kfx, const struct fx_list_entry* e, struct fx_preset* out, int max);
  uint32_t (*effect_id)(uintptr_t base, uint32_t uid);
  int (*sequence_count)(uintptr_t project);  // -1 unknown
  int (*undo)(uintptr_t manager);  // the stock Undo of one step
};
void padmix_actions_use(const padmix_act_stock* stock);
const padmix_act_stock* padmix_actions_stock();

void padmix_slot_action();
// The slot notices' still-valid predicate (Pad Mix open, no stock question) and their answer.
int padmix_dialog_live();
void padmix_dialog_done(int answer);
void padmix_insert_row();
void padmix_edit_check();
void padmix_remove_answer(int answer);
int padmix_remove_ask(int level, int row, const padmix_view* v);  // 0 asked, -1 not
// The remove dialog of the row, remembering the slot for the answer; -1 for no effect there.
int padmix_remove_spec(int level, int row, const padmix_view* v, struct dialog_spec* out);
int padmix_slot_move(uintptr_t cf, int level, const strip_target* t, int from, int to);
int padmix_erase_onoff(uintptr_t cf, const strip_target* t, int slot, const uint8_t* note_to_pad);

void padmix_focus_apply(int level, int steps);  // the focus step on the submix, track or pad level
// The chain slot behind a strip row: Input rows 0..2 are slots 1..3, row 3 slot 0.
int padmix_slot_of_row(int level, int row);
// The row's entry of a view record (its slots follow the rows as the refresh built them) when
// the row holds an effect; else null.
const padmix_slot_view* padmix_row_valid(const padmix_view* v, int row);
uint32_t padmix_padfx_uid();
