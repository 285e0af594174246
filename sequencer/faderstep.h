// Questions about the touch fader's state that other modules ask: whether the stock fader
// responder, the object it belongs to and its fader menu are active, and what the menu maps.
#pragma once
#include "core/common.h"

// For a given responder (0: none); the exported forms ask about the located one.
int faderstep_menu_acts_at(uintptr_t responder);
int faderstep_menu_mapping_at(uintptr_t responder);  // -1 when unreadable
int faderstep_track_volume_at(uintptr_t responder);

BKN_EXPORT int faderstep_menu_acts();  // faderstep_a64.cpp
BKN_EXPORT int faderstep_track_volume();

// Not built yet: 1 when the FADER follows the stock fader menu, and whether that menu is on (1
// also when there is no responder or it has no menu).
BKN_EXPORT int faderstep_follow() BKN_LATER;
BKN_EXPORT int faderstep_fader_on() BKN_LATER;
