// The stock Resample screen: what it draws, and its two texts in read-only data.
#pragma once

struct StockComponent;
extern "C" const char stock_resample_title[32];
extern "C" const char stock_resample_undo_label[32];
StockComponent* resample_view();
