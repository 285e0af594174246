// Sequence probes: developer words of the command file that log the raw state of stock
// sequences and erase notes by bar range. They exist only in debug mode.
#pragma once
#include "core/common.h"
#include "core/peek.h"
#include "sequencer/stepscr/stepscr_stock.h"

// The stock calls and neighbours the probes use; tvprobe_init fills them, tests give their own.
// Any may be null: the job that needs it logs what it can.
struct tvprobe_stock {
  stock_post_fn post_to_ui;
  uintptr_t (*event_list)(uintptr_t sequence, uintptr_t track, int zero);
  uintptr_t (*sequence_at)(uintptr_t project, int index);
  stock_cmd_ref (*erase_events)(uintptr_t writer, uintptr_t clip, const stock_filter_closure* filter,
                                const void* name);
  void (*release_ref)(uintptr_t control);
  // the one undo group (stepscr_group_begin / stepscr_group_end): 0 when open
  int (*group_begin)(uintptr_t manager, const char* name);
  void (*group_end)();
  void (*string_make)(void* s, const char* text);
  void (*string_free)(void* s);
  void (*led_override)(int on);
  uintptr_t (*project)();
  int (*drum_tracks)(uintptr_t tracks[16]);
  uintptr_t (*controller)();  // the StepEditController
  uintptr_t (*sequencer)();
};
// Turns the probes on with that table (debug mode only).
void tvprobe_use(const tvprobe_stock& stock);

// The word with the line's first three numbers and its count of words: 1 handled, 0 not.
BKN_EXPORT int tvprobe_cmd(const char* word, int a, int b, int c, int words) BKN_WEAK;
// Binds the stock calls and turns the probes on, in debug mode only (tvprobe_a64.cpp).
BKN_EXPORT void tvprobe_init(uintptr_t base);
