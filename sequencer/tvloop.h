// Loop playback of a bar range (not built yet).
#pragma once
#include "core/common.h"

// Puts back the sequence's own loop after a temporary one.
void tvloop_restore() BKN_LATER;
