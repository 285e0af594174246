// Automation lanes as the stock plays them back (lanes.cpp).
#pragma once
#include <cstdint>

#include "sim/stock/sequences/sequences.h"
#include "sim/stock/stock.h"

struct StockPadInstrument;
struct StockProgram;

// The stock's maker of an automation point (kind 2, no anchor) of `param` on `target`.
STOCK StockEvent stock_make_automation_event(int64_t tick, int param, int target, float value);
// After each UI job: the lanes of the current sequence, as the audio thread will play them.
void lanes_follow();
// Before a project goes: no lane of it is played any more.
void lanes_forget();
// One audio period: while the transport runs, every lane of the current sequence plays its value
// at the playhead (the UI thread sets it in the project soon after), and the playhead moves on by
// the period.
void lanes_period(int frames);
// On the audio thread, after lanes_period: the linear gain that a lane of the program's volume
// (pad null) or of the pad's level plays in this period, else `gain`.
float lanes_gain(const StockProgram* program, const StockPadInstrument* pad, float gain);
