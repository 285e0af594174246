// The stock memory monitor: the bytes that the samples and the undo steps hold over the device's
// total, as a level 0..1 in `VazMemoryUsageMonitor` (stock 1.3.0 has no monitor object).
#pragma once
#include "sim/stock/stock.h"

STOCK void stock_memmon_update(void* monitor);
// Measures again into the monitor (if there is one), on the calling thread.
void stock_memmon_measure();
