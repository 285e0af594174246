// Sequence pads in the stock SEQ pad mode: the pads of sequences that hold events light in the
// used colour, the current sequence's in the current colour. The module keeps one used flag per
// sequence, refreshed on the stock UI thread while the mode is open, and hands the stock's paint
// routines proxy sequences that carry those flags.
#pragma once
#include "core/common.h"

BKN_EXPORT int seqpads_open() BKN_WEAK;  // 1 while the mode object is known and open
BKN_EXPORT uint32_t seqpads_cur_rgb() BKN_WEAK;
BKN_EXPORT uint32_t seqpads_used_rgb() BKN_WEAK;
// Higher bits are dropped; also asks the next poll for a full refill.
BKN_EXPORT void seqpads_set_colours(uint32_t current, uint32_t used) BKN_WEAK;
// Every 30 ms from the selection-grid thread.
BKN_EXPORT void seqpads_poll() BKN_WEAK;
// After each project load, on the stock UI thread.
BKN_EXPORT void seqpads_loaded();
// Binds the stock and installs the SEQ pad paint's patches; once.
void seqpads_init(uintptr_t base);

// What the module reaches of the stock; the mode object's fields through the installer's reads.
struct seqpads_stock {
  int (*mode_open)(uintptr_t mode);
  uintptr_t (*mode_project)(uintptr_t mode);
  uintptr_t (*project)();  // the current project, for a load
  uintptr_t (*sequence_at)(uintptr_t project, int index);
  int (*sequence_count)(uintptr_t project);
  // the project's scanned tracks (at most `max`) and a track's event count in a sequence
  int (*tracks)(uintptr_t project, uintptr_t* out, int max);
  int64_t (*events)(uintptr_t sequence, uintptr_t track);
  int (*bank)();  // the current pad bank 0..7, -1 unreadable
  int (*post)(void (*run)(void*));
  void (*paint)(uintptr_t mode);  // the stock's paint of the SEQ pads
  void (*mode_colours)(uintptr_t mode, uint32_t current, uint32_t used, uint32_t third);
  int64_t (*now_ms)();
  int debug;
};
// Binds the table and the proxies' used byte (its offset in a sequence record of `size` bytes).
void seqpads_use(const seqpads_stock& s, size_t sequence_size, size_t used_byte);
// The mode object, as the paint routine's redirected calls see it.
void seqpads_mode_seen(uintptr_t mode);
// The record the stock reads in place of sequence `index` of the project.
uintptr_t seqpads_proxy(uintptr_t project, int index);
// The paint routine's call: the mode object gets the module's colours, the stock the proxy.
uintptr_t seqpads_paint_call(uintptr_t project, int index);
// The refill the poll posts (stock UI thread).
void seqpads_refill();
// The used colour's word, for the veneer that loads it in place of the stock's fixed one.
const uint32_t* seqpads_used_rgb_word();
// The used flag of a sequence index (0 outside 0..127).
int seqpads_used(int index);

// The reads the installer binds into the table: stock objects found at run time.
struct seqpads_walk {
  uintptr_t (*sequencer)();  // the Sequencer, whose vector holds the sequences
  uintptr_t (*padbank)();    // PadBankControls
  uintptr_t (*event_list)(uintptr_t sequence, uintptr_t track, int zero);
};
void seqpads_walk_use(const seqpads_walk& w);
int seqpads_mode_open(uintptr_t mode);
uintptr_t seqpads_mode_project(uintptr_t mode);
int seqpads_sequence_count(uintptr_t project);
uintptr_t seqpads_sequence_at(uintptr_t project, int index);
int seqpads_tracks(uintptr_t project, uintptr_t* out, int max);
int64_t seqpads_events(uintptr_t sequence, uintptr_t track);
int seqpads_bank();  // 0..7, -1 unreadable
