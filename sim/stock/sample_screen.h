// The Sample screen's view and its pad label (sample_screen.cpp).
#pragma once
#include <cstdio>

#include "screen_text.h"

StockComponent* sample_view();
STOCK void stock_sample_label(StockString* out, int pad);
// Builds the label's text for the pad through the stock label text function.
STOCK void stock_sample_label_build(StockComponent* view, int pad);
