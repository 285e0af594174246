// Pad Mix actions on insert slots and the effect list: requests posted to the stock UI thread,
// one in flight per kind, the master move rules, the list's rows and cursor.
#pragma once
#include <atomic>
#include "core/common.h"

struct padmix_action {
  int kind;  // 1 enable toggle, 2 delete, 3 move, 4 load, 5 hide
  int level, slot, value;
  uintptr_t program;  // 0: no identity check
  int target;
  uint32_t uid;
};

// Stores the request and posts the slot action; 0 posted, -1 dropped (one still waiting).
int padmix_action_post(const padmix_action* a);
int padmix_action_take(padmix_action* out);  // the invoker: copies and clears in flight
void padmix_action_use_poster(void (*post)(const padmix_action*));  // the stock-side post

// Row codes beside Knob FX table rows.
enum : int {
  PMR_COLOR_COMP = -1, PMR_HIDDEN = -2, PMR_KILL_EQ = -3, PMR_PAD_FX = -4, PMR_NONE = 80
};
constexpr int kPadmixListMax = 80;
// The display order's bound: every entry and a header for each group, of which there are no
// more than entries.
constexpr int kPadmixListRows = 2 * kPadmixListMax;

struct padmix_insert_entry {
  uint32_t uid;
  int32_t code;
  int32_t group;
  char name[24];
};

struct padmix_ilist {
  padmix_insert_entry entries[kPadmixListMax];
  int count, hidden, padfx;
  int home[4];
  int level, slot, target;
  uintptr_t program;
  char title[32];
  int categories, open_group, cursor, chosen;
  unsigned serial;  // counts the lists opened, so a list opened anew is drawn anew
};
// The open list is shared by the UI thread (opens it, inserts from it), the control parser
// (moves its cursor, picks) and the Pad Mix thread (draws it): all of it under one mutex, and
// open only while the model's insert-list flag is set.
// Opens the built list (the UI thread): copied in, then the flag set with a release store.
void padmix_list_publish(const padmix_ilist* built);
// A copy of the open list; 0 when it is closed (out untouched).
int padmix_list_copy(padmix_ilist* out);
// The open list's cursor row picked or moved (padmix_list_pick, padmix_list_step); -2 closed.
int padmix_list_cursor_pick();
void padmix_list_cursor_step(int dir);
// The one way the list closes, whoever closes it: 1 when it was open.
int padmix_list_close();
// Last inserted row code (PMR_NONE: nothing yet) and its group, kept for the library's life.
void padmix_list_last(int* code, int* group);
void padmix_list_set_last(int code, int group);

// The rows shown: entry indexes, headers as minus the group. Returns the row count.
int padmix_list_rows(const padmix_ilist* l, int* rows, int max);
int padmix_list_first_cursor(const padmix_ilist* l, int last_code);

// What the builder needs from the stock, gathered by the caller.
struct padmix_list_in {
  int level, slot;
  int slots;              // min(count, 4)
  uint32_t slot_uid[4];   // 0 for an empty slot
  const char* hidden[4];  // display names of the master's hidden slots 4..7, null when empty
  int categories;
  int last_code, last_group;
  // the catalogue's rows and how performance effects are told apart
  int (*rows)(void* ctx, struct fx_list_entry* out, int max);
  void* ctx;
  int (*perf_of)(uint32_t uid);
};
// Fills the list (not the strip, title or open flag). The entry count, 0 when the catalogue
// gave no row (the list stays closed).
int padmix_list_fill(padmix_ilist* l, const padmix_list_in* in);

// The cursor's row picked: an entry index to insert (>= 0), or -1 when a header was toggled.
int padmix_list_pick(padmix_ilist* l);
void padmix_list_step(padmix_ilist* l, int dir);

// Master move rules: what slot + value on the Master does.
enum padmix_move_rule : int { PMM_MOVE, PMM_NONE, PMM_CANT_MOVE, PMM_TAKEN };
// perf[x]: knobfx_perf_of of slot x's uid (0 for an empty slot), present[x]: slot x holds one.
padmix_move_rule padmix_master_rule(int slot, int value, int slots, int knobfx_slot,
                                    const int* perf, const int* present);
// The notice of a refusal: title and three lines into the buffers (48 bytes each).
void padmix_move_notice(padmix_move_rule r, int slot, int dest, char* title, char lines[3][48]);

// Color Comp enable toggle: the bypass value to write and whether the slot's enable toggle
// follows (0 stop).
struct padmix_cc_step {
  float bypass;
  int then_enable;
};
padmix_cc_step padmix_colorcomp_toggle(int active, int enabled);

// The on/off automation filter: event type, parameter, target against the slot's.
struct padmix_onoff_want {
  int param;
  int target;                   // 257 the program, else a pad
  const uint8_t* note_to_pad;   // the program's map, 128 entries; null: note = pad
};
int padmix_onoff_accept(const padmix_onoff_want* w, int type, int param, int target);

// The 1.3.0 build shows no plugin check notice on the list.
int padmix_list_vstcheck();
