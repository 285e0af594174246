// Names of stock undo steps, so that every step in the stock Undo history reads alike: the
// words held together by no-break spaces, verb and object on one line when short, on two
// otherwise, and a plain space at the end.
#pragma once
#include "core/common.h"

// Always terminated within size (at least 1); a null or empty verb writes only the space.
BKN_EXPORT void undo_name(char* buf, size_t size, const char* verb, const char* object);
// The track's 1-based number among the drum tracks; 0 for a null track or one that is no drum track.
BKN_EXPORT int undo_track_no(uintptr_t track);
