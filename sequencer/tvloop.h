// Loop playback of a bar range (not built yet).
#pragma once
#include "core/common.h"

// Puts back the sequence's own loop after a temporary one.
void tvloop_restore() BKN_LATER;
// Starts the sequencer playing from that tick; 0 when it did not.
int tvloop_play_at(void* sequencer, long tick) BKN_LATER;
