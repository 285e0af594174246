// The export module's installer (export_a64.cpp): the Export screen on the project screen.
#pragma once
#include "core/common.h"

BKN_EXPORT void export_init(uintptr_t base);
