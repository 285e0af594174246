// Kill EQ: the stock parametric EQ marked as a three-band kill. Not built yet.
#pragma once
#include "core/common.h"

int killeq_is_peq2(uintptr_t effect) BKN_LATER;  // the stock parametric EQ that can carry one
int killeq_is(uintptr_t effect) BKN_LATER;       // marked as a Kill EQ
int killeq_defaults(float* values, int* indexes) BKN_LATER;  // the pair count
void killeq_setup(uintptr_t effect) BKN_LATER;
float killeq_knob(uintptr_t effect, int knob) BKN_LATER;  // 0..1: three band gains, two crossovers
// The 1 or 2 parameters a knob value sets; the pair count.
int killeq_params(uintptr_t effect, int knob, int* indexes, float* values, float value) BKN_LATER;
void killeq_write(uintptr_t effect, int knob, float value) BKN_LATER;  // direct, no undo
