// Automation lanes as the stock plays them back (lanes.cpp).
#pragma once
#include <cstdint>

#include "sequences.h"
#include "stock.h"

// The stock's maker of an automation point (kind 2, no anchor) of `param` on `target`.
STOCK StockEvent stock_make_automation_event(int64_t tick, int param, int target, float value);
// After each UI job: the lanes of the current sequence, as the audio thread will play them.
void lanes_follow();
// Before a project goes: no lane of it is played any more.
void lanes_forget();
// One audio period: while the transport runs, every lane of the current sequence sets its value
// at the playhead, and the playhead moves on by the period.
void lanes_period(int frames);
