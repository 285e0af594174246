// A drum program's pad colours (PadColourBlock, project.h): the colour mode (option A: 0
// Universal, every pad the one colour; 1 Single Pad; 4 Sample, the stock's look of a new track),
// the one colour, and each pad's own colour (0: none; shown as the one colour outside Universal).
#pragma once
#include "sim/stock/project/project.h"
#include "sim/stock/stock.h"

constexpr int kUniversalMode = 0, kSinglePadMode = 1;

// One pad's colour, an undoable stock command on the context's {command manager, factory}.
STOCK void stock_set_pad_colour(void* const* ctx, PadColourBlock* b, int pad, uint32_t rgb);
// The All Pads Color routine: every pad's colour, one setter call and one repaint a pad.
STOCK void stock_pads_set_all_colours(void* const* ctx, PadColourBlock* b, uint32_t rgb);
STOCK void stock_padcolour_repaint(PadColourBlock* b);
// A project load gives the current drum program the factory pad colours (its own ones are lost).
STOCK void stock_reset_pad_colours(PadColourBlock* b);
