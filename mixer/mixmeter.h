// The mixer model behind the mixer views. Not built yet.
#pragma once
#include "core/common.h"

// One step of the model: view 0 none, 1 the track mixer, 2 the pad mixer (its rebuild is posted
// to the stock UI thread).
void mixmeter_tick(int view) BKN_LATER;
// Commits a knob turn still pending before an Undo or Redo.
void mixmeter_turn_end() BKN_LATER;
// A strip of the model: the program and its target (-1 the program itself).
struct mixer_strip {
  uintptr_t program;
  int32_t target;
};
// 1 when the model has the program's strip (target -1: the program itself).
int mixmeter_strip_of(uintptr_t program, int target, mixer_strip* out) BKN_LATER;
