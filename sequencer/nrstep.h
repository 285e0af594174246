// At the two stock calls that switch the Note Repeat responder as a mode comes in, Step Edit
// (8366) switches it on.
#pragma once
#include "core/common.h"

void nrstep_init(uintptr_t base);
