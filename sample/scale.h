// Scale mode for 16 Levels. Not built yet.
#pragma once
#include "core/common.h"

int scale_l16_on() BKN_LATER;
