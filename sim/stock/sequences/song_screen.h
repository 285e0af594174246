// The Song screen: a row for each sequence in use, its code ("B01") made by the stock row call.
#pragma once
#include "sim/stock/screens/screen_text.h"
#include "sim/stock/sequences/sequences.h"

StockComponent* song_view();
// The row text for a sequence: its code appended to the row (song_row.S).
extern "C" void stock_song_row(StockString* row, StockString* code, StockSequence* q);
