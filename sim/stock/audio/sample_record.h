// The Sample Record screen's pads: a press picks the pad the next recording goes to.
#pragma once
#include "sim/stock/objects.h"
#include "sim/stock/stock.h"

// Two press handlers: the screen's own, for the first eight pads of the grid, and the one on
// its second base, for the other eight (pad: bank x 16 + pad, velocity 0-1).
STOCK void stock_srec_pad_press(SampleRecordScreen* screen, int pad, float velocity);
STOCK void stock_srec_pad_press_spb(ScreenInput* input, int pad, float velocity);
// A pad pressed while the screen is in front (pad 0-15 of the current bank).
void srec_on_pad(int pad, int velocity);
