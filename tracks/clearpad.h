// ERASE + pad asks first: the "ERASE PAD" question gathers more pads (across pad banks) and,
// optionally, their note events, and erases them all as one named undo step.
#pragma once
#include "core/common.h"

constexpr int kClearpadText = 40;
// The question's six lines: question, line 2, line 3, then the same with "+ Events".
struct clearpad_texts_out {
  char line[6][kClearpadText];
};
// selection: 128-bit set of pads (bank x 16 + pad); events: the pads' events in all sequences
// (negative: the count failed); sequences: 128-bit set of the sequences holding them; track:
// the current drum track's number, 0 unknown.
void clearpad_texts(const uint64_t selection[2], int events, const uint64_t sequences[2], int track,
                    clearpad_texts_out* out);
// "%c%02d" (or "S%02d") names of the set, up to 25 characters, "+N" for those that did not fit.
void clearpad_list(const uint64_t set[2], bool sequences, char* out, size_t size);

// The pad chain's step while the question is pending (pad 0-15): 1 consumes.
BKN_EXPORT int bkn_clear_pad_block(int pad, int press, int release);

// What the stock erase of one pad takes: {handler, absolute pad, 0}.
struct clearpad_request {
  uintptr_t handler;
  int32_t pad, zero;
};
static_assert(sizeof(clearpad_request) == 16);
// The request of a Sample Record erase: the veneer in the stock erase knows it by its address.
extern clearpad_request clearpad_record_block;

// The "erasepad" wrap: 1 when the press was taken (the stock handler does not run).
int clearpad_press(uintptr_t handler, int pad, float velocity);
// Installs the hooks (clearpad_a64.cpp); the pieces it starts and reports to.
void clearpad_init(uintptr_t base);
void clearpad_use_stock(uintptr_t base);
void clearpad_start_worker();
void clearpad_record_hooks(int in);
// The track and sequence on the Step Edit erase question.
void stepedit_init(uintptr_t base);

// The stock's two mute options are turned on after every project load and after either of the
// stock's mute entry points: the invoker of the posted closure, the load notice, the captures.
BKN_EXPORT void mute_flags_invoker(void* captured);
BKN_EXPORT void bkn_mute_flags_loaded(uintptr_t project);
void mute_flags_init(uintptr_t base);
