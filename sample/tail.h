// The Tail page of the stock Sample screen. Not built yet.
#pragma once
#include "core/common.h"

int tail_ui_open() BKN_LATER;
// The render time a pad's tail needs: over the instrument's layers that hold a sample, the
// longest Tail Length in whole seconds (rounded up); 0 without a tail.
BKN_EXPORT unsigned tail_render_seconds(uintptr_t instrument) BKN_LATER;
