// Start-up state other core pieces read after the constructor.
#pragma once
#include "core/common.h"

// The stock load address, published (release) late in the constructor; 0 before that.
uintptr_t late_base();
