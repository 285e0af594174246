// The mixer views of Pad Mix's Ch. Mixer and Pad Mixer levels. Not built yet.
#pragma once
#include "core/common.h"

// Draws the view (1 Ch. Mixer, 2 Pad Mixer) for one Pad Mix cycle into regions 25, 26, 27 and
// 32; cover 0 Pad Mix on top, 1 Note Repeat over it, 2 Knob FX over it; force redraws all.
// shown: Pad Mix's flags of regions 25, 26 and 27, kept true by what the view shows.
void mixview_frame(int view, int cover, const char* b1_label, int shift, int force, bool* shown) BKN_LATER;
// Hides region 32 when the view showed it.
void mixview_hide() BKN_LATER;
