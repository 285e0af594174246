// The sequencer's event dispatch: the running transport hands every event of the current
// sequence to `stock_event_dispatch` (event_dispatch.cpp), which plays a note on its track's
// program and a lane's point through `stock_apply_automation_event`.
#pragma once
#include <cstdint>

#include "sim/stock/sequences/sequences.h"
#include "sim/stock/stock.h"

struct StockTrack;
struct StockProgram;
// The dispatch's target: a track's player.
struct DispatchPlayer {
  const void* reserved;
  StockTrack* track;
  // a render's player: the track's mute as that render plays it (-1 as the track has it), which
  // the track's own mute events and points set in place of the live mute
  int32_t* render_mute = nullptr;
};
struct Sequencer;
// (sequencer, argument, player, tick, event, two more words)
STOCK int stock_event_dispatch(Sequencer* s, uint64_t argument, DispatchPlayer* player, int64_t tick,
                               const StockEvent* event, uint64_t a5, uint64_t a6);
// After each UI job: the events of the current sequence, as the audio thread will dispatch them.
void dispatch_follow();
// Before a project goes: none of its events is dispatched any more.
void dispatch_forget();
// One audio period, after the lanes moved the playhead: the events it passed are dispatched.
void dispatch_period(int frames);
