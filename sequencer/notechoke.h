// Recording fixes: releasing the ringing voices of a pad. Not built yet.
#pragma once
#include "core/common.h"

// Releases the pad instrument's voices in the program; the count released.
int notechoke_pad(uintptr_t program, uintptr_t instrument, int how) BKN_LATER;
