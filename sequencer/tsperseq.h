// A time signature per sequence: with "Time Sig" on Per Seq (the setting word 1) every sequence
// made after the first gets its own copy of the list the stock shares, so a change stays with
// its sequence; and the Looper reads the playing sequence's time signature from the audio
// thread's copy instead of the shared list.
#pragma once
#include "core/builds/build.h"
#include "core/common.h"

void tsperseq_init(uintptr_t base);

// The stock calls an own list is made with.
struct tsperseq_stock {
  void (*ctor)(uintptr_t sequence, int index, uintptr_t name, uintptr_t pair);
  void (*list_new)(uintptr_t out_pair);          // {list, control block} with one reference
  void (*list_copy)(void* out, uintptr_t from);  // a temporary copy of a list
  void (*list_assign)(uintptr_t to, const void* from);
  void (*list_free)(void* temp);
  void (*release_ref)(uintptr_t control);
};

// The stock constructor's call with its arguments: pair points to the {list, control block}
// pair the new sequence is to share. With the setting 1 and an index of 1 or more, the sequence
// is built on a copy of that list and the pair is put back after; 1 then, else 0 (the
// constructor ran as stock).
int tsperseq_construct(const tsperseq_stock& s, int setting, uintptr_t sequence, int index, uintptr_t name,
                       uintptr_t pair);

// The Looper's two patches "looper-ts"; when the second fails the first is put back. 1 when
// both are in (the Looper reads the audio thread's copy).
using tsperseq_patch_fn = int (*)(uintptr_t site, uint32_t expected, uint32_t replacement, const char* name);
int tsperseq_looper(tsperseq_patch_fn patch, uintptr_t base, const stock_insn_site& add, const stock_insn_site& call);
