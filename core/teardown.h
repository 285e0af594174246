// The shut-down lock: workers hold it for reading during each cycle; when the stock
// application starts to shut down, the stop flag rises and the write lock is taken once, so
// shut-down waits for the cycles in progress and no worker touches stock memory afterwards.
#pragma once
#include "core/common.h"

// 1 with the read lock held; 0 (lock not held) once shut-down began: skip the cycle.
BKN_EXPORT int teardown_enter();
BKN_EXPORT void teardown_leave();
BKN_EXPORT int teardown_stopping() BKN_WEAK;
// Raises the stop flag and waits for every cycle in progress; logs the first time.
BKN_EXPORT void teardown_stop(const char* reason);
// Wraps the stock shut-down request setter and the end of the UI dispatch loop (first call only).
void teardown_init(uintptr_t base, int debug);
