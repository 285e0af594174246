// The sequences' time signatures: the list a project's new sequences share (the stock's one list
// for all), the sequence constructor that shares it, the list functions, and the Looper's read
// of the time signature (timesig.cpp, looper_ts.S).
#pragma once
#include <cstdint>

#include "sim/stock/sequences/sequences.h"

// A shared list and its control block, as a sequence holds them.
struct TimeSigPair {
  TimeSigList* list;
  ClipControl* control;
};
// The owner the Looper reads from: at +0xe0 the shared list, at +0x550 the audio thread's copy
// of the playing sequence's first time signature.
struct StockTimeSigs {
  uint8_t reserved0[0xe0];
  TimeSigPair shared;
  uint8_t reserved1[0x550 - 0xf0];
  TimeSigEntry audio;
};

// A fresh 4/4 list for the project's next sequences to share.
TimeSigPair* timesig_shared_fresh();
STOCK void stock_sequence_ctor(StockSequence* q, int index, const char* name, TimeSigPair* shared);
// A new empty list with its maker's one reference.
STOCK void stock_tslist_new(TimeSigPair* out);
// A temporary list (24 bytes of the caller's) made a copy, assigned from, and destroyed.
STOCK void stock_tslist_copy(TimeSigList* out, const TimeSigList* from);
STOCK void stock_tslist_assign(TimeSigList* to, const TimeSigList* from);
STOCK void stock_tslist_free(TimeSigList* temp);
// The first time signature of the pair's list (4/4 for an empty one).
STOCK const TimeSigEntry* stock_tslist_read(const TimeSigPair* pair);
// Hand-written (looper_ts.S): forms the shared list's address at +0xe0, then reads it.
extern "C" const TimeSigEntry* stock_looper_timesig(StockTimeSigs* owner);

// After each UI job: the playing sequence's first time signature, for the audio thread.
void timesig_follow();
// Each audio period: the audio thread's copy takes it.
void timesig_audio_period();
