#pragma once
#include "core/common.h"

// Scale mode for 16 Levels. Not built yet.
int scale_l16_on() BKN_LATER;
