// The Split screen. Not built yet.
#pragma once
#include "core/common.h"

BKN_EXPORT int splitui_is_open() BKN_LATER;  // 1 while the Split screen shows
