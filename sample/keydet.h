// Key detection. Not built yet.
#pragma once
#include "core/common.h"

// With automatic key detection on and no key on the sample, queues a detection of it.
void keydet_auto(uintptr_t sample) BKN_LATER;
