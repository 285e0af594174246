// The Tail page. Not built yet.
#pragma once
#include "core/common.h"

int tail_ui_open() BKN_LATER;
