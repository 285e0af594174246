// Multi Select of Pad Mix strips. Not built yet.
#pragma once
#include "core/common.h"

// One step of the selection's timers; Pad Mix's thread calls it every cycle.
void mselmix_tick() BKN_LATER;
// Items selected on that level while Multi Select is on there, else 0.
int mselmix_bar(int level) BKN_LATER;
// The bar's noun of the level: "PADS", "TRACKS" or "SUBMIXES".
const char* mselmix_noun(int level) BKN_LATER;
// Changes with every new selection.
int mselmix_version() BKN_LATER;
// 1 when the item (0..127) of the level is in the selection.
int mselmix_has(int level, int item) BKN_LATER;
// 1 when the item (0..127) of the level is selected and shows white.
int mselmix_white(int level, int item) BKN_LATER;
// 1 when Multi Select takes a pad pressed while PAD FX is held (item: the strip index).
int mselmix_press(int level, int item, int pad) BKN_LATER;
void mselmix_release(int pad) BKN_LATER;
// The selected item that many steps from item (clamped), -1 without a selection.
int mselmix_step(int level, int item, int steps) BKN_LATER;
