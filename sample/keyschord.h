// Chord pads. Not built yet: the state of a chord pad's note call on this thread.
#pragma once
#include "core/common.h"

int keyschord_live(int* pad, int* note_on) BKN_LATER;
int keyschord_pad_tunes(int pad, int* out, int max) BKN_LATER;
int keyschord_pad_slice(int pad) BKN_LATER;
int keyschord_off_tune(int* tune) BKN_LATER;
int keyschord_add_tone(uintptr_t event) BKN_LATER;  // a chord tone the pad input sends
int keyschord_keep_owner() BKN_LATER;
