// Default attack of loaded pads. Not built yet.
#pragma once
#include "core/common.h"

void defattack_on_load(int pad) BKN_LATER;
