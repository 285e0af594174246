// The autosave delay: the stock's periodic autosave step waits while the user plays or turns
// controls, until no input has come for 3 s, but never more than 60 s.
#pragma once
#include <cstdint>

#include "core/common.h"

// One autosave step's decision at `now` (monotonic ms) with the last input at `last_input`:
// 1 runs the stock step. `*began` is when the deferral began (0: none); a line to log is
// written to `said` (empty: none).
int autosave_decide(int64_t now, int64_t last_input, int64_t* began, char* said, int said_size);

BKN_EXPORT void autosave_init(uintptr_t base, int verbose);
