// Erase-all automation. Not built yet.
#pragma once
#include "core/common.h"

void eraseall_track_dialog() BKN_LATER;
