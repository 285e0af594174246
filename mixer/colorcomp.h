// The Color Comp insert. Not built yet.
#pragma once
#include "core/common.h"

void colorcomp_mode_switch(int mode) BKN_LATER;
void colorcomp_want(uintptr_t program) BKN_LATER;  // binds the next compressor screen to it
