// The Sample screen's view, its pad label and its name field (sample_screen.cpp).
#pragma once
#include <cstdio>

#include "sim/stock/screens/screen_text.h"

struct SampleScreen;
StockComponent* sample_view();
StockTextLabel* sample_view_label();
StockTextLabel* sample_view_name_field();
// The screen came to the front: its boxes are laid out and its label built.
void sample_view_shown();
STOCK void stock_sample_label(StockString* out, int pad);
// Builds the screen's label text for the pad through the stock label text function.
STOCK void stock_sample_label_build(SampleScreen* screen, int pad);
// The layout of the label's box and of the name field's box.
STOCK void stock_sample_label_bounds(SampleScreen* screen);
STOCK void stock_sample_name_bounds(SampleScreen* screen);
// B3 on the Sample screen in front, without SHIFT: the screen's B3 page moves on.
void sample_screen_on_note(int note, int velocity, bool shift);
