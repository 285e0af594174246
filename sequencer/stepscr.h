// The step screen's one stock undo group: the stock commands submitted while it is open form one
// Undo step. Other modules (clearing, copying and renaming pads, Multi Select) use it too.
#pragma once
#include "core/common.h"
#include "core/hook.h"

struct stepscr_stock {
  // the stock group functions: begin fills the 24-byte group record
  void (*group_begin)(void* record, uintptr_t manager, const void* name, const void* second);
  void (*group_end)(void* record);
  void (*string_make)(void* s, const char* text);
  void (*string_free)(void* s);
  uintptr_t (*eraser)();  // the located AutomationEraser
};
void stepscr_use_stock(const stepscr_stock* stock);  // null: groups refused
void stepscr_init(uintptr_t base);                   // stepscr_a64.cpp

// 0 when the group is open; -1 without a manager, without the stock functions or while one is open.
BKN_EXPORT int stepscr_group_begin(uintptr_t manager, const char* name);
BKN_EXPORT void stepscr_group_end();
// The command manager reached from the located AutomationEraser, or 0.
BKN_EXPORT uintptr_t stepscr_cmdmgr();

// 1 when a stock automation parameter belongs to one pad, else 0.
BKN_EXPORT int stepscr_per_note_param(int id);

// Not built yet: the pad event service, the held SEQ button and the erase question's state.
int stepscr_copy_pad_events(uintptr_t context, uintptr_t src_track, uintptr_t src_program, int src_pad,
                            uintptr_t dst_track, uintptr_t dst_program, const uint64_t* mask, int copy,
                            int* replaced) BKN_LATER;  // the count, or -1
int stepscr_swap_pad_events(uintptr_t context, uintptr_t src_track, uintptr_t src_program, int src_pad,
                            uintptr_t dst_track, uintptr_t dst_program, int swap_pad) BKN_LATER;
int stepscr_erase_pad_events(uintptr_t seq, const uintptr_t* tracks, int count, uintptr_t* erased) BKN_LATER;
int stepscr_seq_held() BKN_LATER;
void stepscr_erase_q_built() BKN_LATER;
void stepscr_lat_mark() BKN_LATER;

// Event lists in tick order: the in-order successor over the stock's red-black tree, every read a
// safe one. A walk stops after the list's count, at a null node, back at the header or back at a
// node it walked.
BKN_EXPORT uintptr_t stepscr_list_next(uintptr_t node);  // 0 when unreadable
struct step_walk {
  uintptr_t header, node;
  int64_t left;  // nodes still to visit
  // a node walked before, checked against every next node: a list that loops ends there
  uintptr_t mark;
  int64_t lap, steps;
};
BKN_EXPORT step_walk stepscr_walk(uintptr_t list);
// The next event record's address, or 0 at the end.
BKN_EXPORT uintptr_t stepscr_walk_next(step_walk* w);

// The modules above that the step screen's view model asks; each one's installer fills its own.
struct stepscr_upper {
  bkn_hook<int(int current, int count)> trksel_preview;  // the PAD BANK track pick, or -1
  bkn_hook<int(uintptr_t track)> trkmute_muted;          // 1: the track or its program is muted
  bkn_hook<uint32_t(uintptr_t track)> track_colour;      // 0xRRGGBB, 0 for none
};
stepscr_upper& stepscr_up();
