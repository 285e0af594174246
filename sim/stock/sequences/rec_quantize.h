// The record quantiser's stock side: the Rec Quantize toggles and their popups, the snaps of
// recording, Note Repeat and the Time Correct command, and the Q text (rec_quantize.cpp).
#pragma once
#include "sim/stock/objects.h"
#include "sim/stock/sequences/event_edits.h"
#include "sim/stock/stock.h"

STOCK void stock_set_float(StockFloatCell* cell, float value);
// The quantiser's on bit flipped, then a popup says "On" or "Off": from the control (the first)
// and from the Step Edit screen's posted action (the second).
STOCK void stock_rq_toggle(StepEditController* c);
STOCK void stock_rq_toggle_post(StepEditController* c);
// A recorded note's tick onto the grid (quantiser on): window, swing, strength, tick offset.
STOCK void stock_rec_snap(StockQuantiser* q, int64_t* tick);
// Note Repeat: the divisions per bar it repeats at (960 with the quantiser off) and a hit's tick
// (the full move).
STOCK float stock_snap_divs(StockQuantiser* q);
STOCK int64_t stock_snap_repeat(StockQuantiser* q, int64_t tick);
// The Time Correct command's snap of one tick.
STOCK int64_t stock_snap_tick(StockQuantiser* q, int64_t tick);
// A pad recorded at a tick: snapped through stock_rec_snap, added to the current track (undoable).
STOCK void stock_rec_note(StepEditController* c, int pad, int velocity, int64_t tick);
// One hit of the Note Repeat screen (traced "note-repeat ...").
STOCK void stock_nr_repeat(StepEditController* c, int pad, int velocity, int64_t tick);
// The Time Correct pass: plans moves {source, moved} and erases of the notes of `events`.
STOCK int stock_tc_pass(StockQuantiser* q, int zero, EventSet* events, EventPairs* moves, EventSet* erase, int flags);
STOCK int stock_tc_value(TimeCorrectHolder* holder);
STOCK void stock_q_text(StockString* out, TimeCorrectHolder* holder);

// The pad handler's part: a press while the sequencer records becomes a note on the UI thread.
void rec_quantize_on_pad(int pad, int status, int velocity);
