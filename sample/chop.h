#pragma once
#include "core/common.h"

// Chop extensions. Not built yet.
int chop_slice_count() BKN_LATER;
