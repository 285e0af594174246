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
BKN_EXPORT int bkn_clear_pad_block(int pad, int press, int release) BKN_WEAK;

// What the stock erase of one pad takes: {handler, absolute pad, 0}.
struct clearpad_request {
  uintptr_t handler;
  int32_t pad, zero;
};
static_assert(sizeof(clearpad_request) == 16);
// The request of a Sample Record erase: the veneer in the stock erase knows it by its address.
extern clearpad_request clearpad_record_block;

// What the erase needs of the stock; the installer fills it, tests give their own.
struct clearpad_stock {
  void (*post)(void (*fn)(void*), uint64_t arg);  // onto the stock UI thread
  void (*erase)(const void* request);             // the stock erase of one pad (a clearpad_request)
  void (*select_pad)(uintptr_t pad_context, int pad);
  int (*padled_override)(const uint32_t* colours);  // 16 pad colours, null releases
  uintptr_t (*eraser)();  // the stock objects the locator found, 0 none
  uintptr_t (*setter)();
  uintptr_t (*padbank)();
  int (*question_active)();
  int (*popup)(const char* title, const char* text);
  int (*erase_emit)(int param, const char* label);  // the stock erase dialog of one parameter
  int (*erase_held)();
};
void clearpad_use_stock(const clearpad_stock& stock);

// The "erasepad" wrap: 1 when the press was taken (the stock handler does not run).
int clearpad_press(uintptr_t handler, int pad, float velocity);
// Installs the hooks (clearpad_a64.cpp); the pieces it starts and reports to.
void clearpad_init(uintptr_t base);
void clearpad_start_worker();
void clearpad_record_hooks(int in);
// The Sample Record erase: the veneer in the stock erase and the two pad guards (1 when all in).
int clearpad_record_init(uintptr_t base);

// The track and sequence on the Step Edit erase question.
void stepedit_init(uintptr_t base);
// "/T%02d/S%02d" (or "/S%02d" without a drum track, track 0) for sequence 0-415; empty otherwise.
void clearpad_stepedit_more(int track, int sequence, char* out, size_t size);

// The stock's two mute options are turned on after every project load and after either of the
// stock's mute entry points: the invoker of the posted closure, the load notice, the captures.
BKN_EXPORT void mute_flags_invoker(void* captured) BKN_WEAK;
BKN_EXPORT void bkn_mute_flags_loaded(uintptr_t project);
void mute_flags_init(uintptr_t base);
struct clearpad_mute_stock {
  void (*post)(void (*fn)(void*), uint64_t arg);  // onto the stock UI thread
  uintptr_t (*sequencer)();
  void (*set_bool)(uintptr_t cell, int value);
};
void clearpad_mute_use(const clearpad_mute_stock& stock);
void clearpad_mute_captured(int on);  // the captures are in: loads post the invoker too
void clearpad_mute_entry();           // a stock mute entry point ran: posts the invoker
