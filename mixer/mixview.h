// The track and pad mixer views on Pad Mix levels 4 and 5. Not built yet.
#pragma once
#include "core/common.h"

// Input of the views (view 1 Ch. Mixer, 2 Pad Mixer; cover as padmix_cover): 1 consumed.
int mixview_note(int view, int button, int shift, int cover) BKN_LATER;
int mixview_cc(int view, int controller, int value, int shift, int cover) BKN_LATER;
int mixview_erase(int view, int is_cc, int number, int cover) BKN_LATER;
