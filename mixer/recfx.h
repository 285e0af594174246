// The Sample Record Input FX page. Not built yet.
#pragma once
#include "core/common.h"

// -1 while the B2 label belongs to To Seq; 1 or 0 (the input's effects on or off) while the
// Input FX page owns it.
int recfx_label() BKN_LATER;
