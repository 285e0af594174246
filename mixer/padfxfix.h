// Pad FX Fixed. Not built yet.
#pragma once
#include "core/common.h"

void padfxfix_toggle() BKN_LATER;  // flips the "Pad FX Fixed" setting
