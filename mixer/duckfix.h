// The ducking groups' cycles: the stock ducking routine never completes a group's cycle, so the
// wrap completes it once an instance calls a second time in the cycle or 64 have called.
#pragma once
#include "core/common.h"

// Where the routine's instance keeps its group and the shared object, and where that object
// keeps the two flag bytes of a group (one byte per group each).
struct duckfix_layout {
  size_t group, shared, active, done;
};
void duckfix_use(const duckfix_layout* layout);
void duckfix_init(uintptr_t base);
// The wrap's work before the stock routine runs (stock audio thread only).
void duckfix_call(uintptr_t instance);
void duckfix_reset_for_tests();
