// The Save Folder page. Not built yet: the Export screen asks it about the three bands the two
// share (absent: the page never owns them and has nothing to give up).
#pragma once
#include "core/common.h"

// 1 while the page drew the bands last and owns them.
int savefolder_owns_xp() BKN_LATER;
// The page gives the bands up to the Export screen.
void savefolder_xp_yield() BKN_LATER;
// 1 while the page is shown.
int savefolder_screen_live() BKN_LATER;
