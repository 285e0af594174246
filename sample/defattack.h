#pragma once
#include "core/common.h"

// Default attack of loaded pads. Not built yet.
void defattack_on_load(int pad) BKN_LATER;
