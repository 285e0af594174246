// Chop extensions. Not built yet.
#pragma once
#include "core/common.h"

int chop_slice_count() BKN_LATER;
