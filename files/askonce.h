// The stock's question about the SD card's autorun.sh is never asked.
#pragma once
#include "core/common.h"

BKN_EXPORT void askonce_init(uintptr_t base) BKN_WEAK;
