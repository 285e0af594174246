// The touch fader around Step Edit: with the Fader Menu setting the stock fader responder stays
// in charge when Step Edit opens, the stock mapping "Kit Volume" acts on and is named the current
// track's volume, and other modules ask about the fader's state.
#pragma once
#include <cstddef>

#include "core/common.h"

// For a given responder (0: none); the exported forms ask about the located one.
int faderstep_menu_acts_at(uintptr_t responder);
int faderstep_menu_mapping_at(uintptr_t responder);  // -1 when unreadable
int faderstep_track_volume_at(uintptr_t responder);
int faderstep_fader_on_at(uintptr_t responder);
// Once the Step Edit switch was seen, its object's responder (0 when it holds none); before it, the
// located one.
uintptr_t faderstep_responder_of(uintptr_t switch_object, uintptr_t located);
int faderstep_follow_at(uintptr_t switch_object, uintptr_t responder);
// Step Edit opening with the fader following and both responders there: the switch keeps the
// fader responder on and the stock's own switch is skipped.
int faderstep_switch_keeps(int opens, int follow, uintptr_t fader, uintptr_t step_fader);
// The state line's text for a fader value.
int faderstep_state_text(char* out, size_t size, int value, uintptr_t fader, uintptr_t step_fader);
// The label text the stock is about to make, or its replacement.
const char* faderstep_label(const char* text);

BKN_EXPORT int faderstep_menu_acts();  // faderstep_a64.cpp
BKN_EXPORT int faderstep_track_volume();
// Weak: the host tree and the unit tests link the step screen without the arm64 half.
BKN_EXPORT int faderstep_follow() BKN_WEAK;
BKN_EXPORT int faderstep_fader_on() BKN_WEAK;
BKN_EXPORT void faderstep_log_state(int value);
void faderstep_init(uintptr_t base);
