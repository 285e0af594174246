#pragma once
#include "core/common.h"

// The Color Comp insert. Not built yet.
void colorcomp_mode_switch(int mode) BKN_LATER;
