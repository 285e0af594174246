// The time signature per sequence in the library for stock 1.3.0, which keeps a list of its own
// in every sequence but applies one time signature to them all: after a load each sequence gets
// its own first time signature back, and with Per Seq a copied sequence keeps its list and takes
// only its source's first time signature.
#pragma once
#include "core/common.h"

// The installer's body after "looper-ts": the copy, load and K2 veneers and the copy's wrap.
// The other library leaves it out: the caller tests the weak name.
void tsperseq_variant_init(uintptr_t base, volatile int32_t* setting) BKN_VARIANT;

// The stock sequence copy, as the wrap's trampoline runs it.
using tsperseq_copy_fn = uintptr_t (*)(uintptr_t destination, uintptr_t source);
// The setting word and the stock copy (null: no copy wrap).
void tsperseq_130_use(volatile int32_t* setting, tsperseq_copy_fn copy);

// The denominator code of a beat length: 3840 -> 0, 1920 -> 1 ... 60 -> 6; -1 for any other.
int tsperseq_code(int32_t beat_ticks);
// The sequence's first time signature: 1 with numerator and code when its numerator is above 0;
// 0 for a missing or empty list or a beat length out of the table. With the message asked for,
// the first list of more than one entry in the process logs that bar 1 alone is copied.
int tsperseq_copy_bar1(uintptr_t sequence, int* numerator, int* code, int with_message);
// After a project load: each of the first 128 sequences gets its own first time signature.
void tsperseq_on_load(uintptr_t project);
// The stock copy's wrap: with Per Seq the destination keeps its list (the copy veneer skips the
// store while the destination is recorded) and takes the source's first time signature.
uintptr_t tsperseq_on_copy(uintptr_t destination, uintptr_t source);
// The sequence the copy is filling (0 outside a copy), read by the copy veneer.
const volatile uintptr_t* tsperseq_copy_destination();
