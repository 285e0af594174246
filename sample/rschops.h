// Chops kept across resample and split. Not built yet.
#pragma once
#include "core/common.h"

void rschops_copy(uintptr_t source_sample, uintptr_t destination_instr) BKN_LATER;
