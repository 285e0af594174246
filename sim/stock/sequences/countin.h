// The sequencer's count-in as the metronome's mode asks for it (countin.cpp).
#pragma once
#include <cstdint>

struct Sequencer;

// At a start: with mode 2, or mode 1 and REC armed, the transport counts in one bar first.
void countin_begin(Sequencer* s);
// Each period of the running transport: true while it counts in (the ticks go to the count,
// the playhead waits).
bool countin_period(Sequencer* s, int64_t ticks);
