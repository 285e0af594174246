// The stock's apply of one automation event during playback, and the automation states of
// programs and pad instruments.
#pragma once
#include "sim/stock/project/project.h"
#include "sim/stock/sequences/event_edits.h"

// Applies the event's value to the program's parameter (target 257) or to the pad whose note
// the target names; other events are passed over.
STOCK void stock_apply_automation_event(StockProgram* program, StockClip* clip, const StockEvent* event);
// Sets the automation state (0..2) of a parameter of the program itself (which 0) or of the
// instrument of pad `which - 1`.
STOCK void stock_set_automation_state(StockProgram* program, int which, int param, int state);
