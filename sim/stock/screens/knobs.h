// The stock knob row: parameters, the drawing context and the label routine.
#pragma once
#include <cstdint>

#include "sim/stock/stock.h"

// A knob's parameter: its text method (slot 0) formats a value.
struct StockParam {
  virtual void value_text(StockString* out, float value) const;
  StockString name;
  float value;
  const char* format;
  StockParam(StockString n, float v, const char* f) : name(n), value(v), format(f) {}
};

struct StockFonts {
  int64_t size;
  void* current;  // the font in use
};

struct StockDrawContext {
  void* target;
  StockFonts* fonts;
  // draws text in the screen's font at a pen position
  void (*draw_text)(StockDrawContext* ctx, int x, int baseline, const char* text);
};

STOCK void stock_draw_label(StockDrawContext* ctx, const StockString* text, uint32_t position, int32_t box,
                            int32_t flags, float scale);
extern "C" void stock_knob_label(StockDrawContext* ctx, const StockParam* param, uint32_t position, int32_t box,
                                 int32_t flags, float scale);

void knobs_init();
void knobs_draw(StockDrawContext* ctx);
