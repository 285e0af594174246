// The Color Comp insert. Not built yet.
#pragma once
#include "core/common.h"

void colorcomp_mode_switch(int mode) BKN_LATER;
