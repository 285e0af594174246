// The track and pad mixer views on Pad Mix levels 4 and 5. Not built yet.
#pragma once
#include "core/common.h"

// Draws the view (1 Ch. Mixer, 2 Pad Mixer) for one Pad Mix cycle into regions 25, 26, 27 and
// 32; cover 0 Pad Mix on top, 1 Note Repeat over it, 2 Knob FX over it; force redraws all.
// shown: Pad Mix's flags of regions 25, 26 and 27, kept true by what the view shows.
void mixview_frame(int view, int cover, const char* b1_label, int shift, int force, bool* shown) BKN_LATER;
// Hides region 32 when the view showed it.
void mixview_hide() BKN_LATER;
// Input of the views (view 1 Ch. Mixer, 2 Pad Mixer; cover as padmix_cover): 1 consumed.
int mixview_note(int view, int button, int shift, int cover) BKN_LATER;
int mixview_cc(int view, int controller, int value, int shift, int cover) BKN_LATER;
int mixview_erase(int view, int is_cc, int number, int cover) BKN_LATER;
// The erase-automation window of a strip parameter (it erases when confirmed).
struct mixer_strip;
void mixview_erase_window(const mixer_strip* strip, int param, const char* label) BKN_LATER;
// The "ERASE AUTOMATION" notice with the text and one B3 button "OK".
BKN_EXPORT void mixview_erase_notice(const char* text);
