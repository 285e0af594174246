#pragma once
#include "core/common.h"

// Erase-all automation. Not built yet.
void eraseall_track_dialog() BKN_LATER;
