// The SampleFileAudition object, caught as the stock code enters its audition routine.
#pragma once
#include "core/common.h"

void sfa_install(uintptr_t base);  // ungated, once, by the constructor
BKN_EXPORT uintptr_t sfa_object(); // 0 until Sample Select auditioned a file
