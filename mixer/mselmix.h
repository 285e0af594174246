// Multi Select of Pad Mix strips. Not built yet.
#pragma once
#include "core/common.h"

// 1 when Multi Select takes a pad pressed while PAD FX is held (item: the strip index).
int mselmix_press(int level, int item, int pad) BKN_LATER;
void mselmix_release(int pad) BKN_LATER;
int mselmix_bar(int level) BKN_LATER;  // selected items on that level, 0 when not active
// The selected item that many steps from item (clamped), -1 without a selection.
int mselmix_step(int level, int item, int steps) BKN_LATER;
