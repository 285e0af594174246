// The status bar and performance monitor.
#pragma once
#include "core/common.h"

// The installer: sets up the library's text renderer for every module that draws.
void monitor_init(uintptr_t base);
