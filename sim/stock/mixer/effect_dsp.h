// The DSP objects of the insert effects that show meters: the Mother Ducker's, the Bus
// Compressor's (with its detector) and the dynamics meter of the VAZ Compressor and the Limiter.
#pragma once
#include <cstddef>

struct StockEffect;
struct StockInserts;

// Gives a fresh effect of a kind that has one its DSP object; frees it when the effect goes.
void effect_dsp_attach(StockEffect* fx);
void effect_dsp_free(StockEffect* fx);

// The chain a command's WHERE names (drum_pads.cpp).
StockInserts* where_chain(const char* args, int* used, bool bare_pad, char* label, size_t n);
