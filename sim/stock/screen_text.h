// The stock screens' text drawing: a graphics context over the frame being drawn, the text
// functions the screens draw with, label objects, a text editor widget and the screen-paint
// entry that every frame goes through.
#pragma once
#include <cstdint>

#include "stock.h"

// A paintable stock component, placed on the screen.
struct StockComponent {
  virtual ~StockComponent() = default;
  // Bit 0: the box (in this component's coordinates) lies in the area being repainted.
  virtual uint32_t box_visible(int x, int y, int w, int h) const;
  int32_t x = 0, y = 0, w = 320, h = 240;
};

struct StockTransform {
  int32_t integer_only = 1, dx = 0, dy = 0;
  float sx = 1, shx = 0, tx = 0, shy = 0, sy = 1, ty = 0;
};

struct StockGraphics {
  StockComponent* target;  // the component whose paint pass this is
  StockTransform transform;
  uint32_t* pixels;
  int32_t stride;
  int32_t font_size;  // 1/64 px
  uint32_t colour;
};

struct StockLabelFormat {
  int32_t decimal_at;  // a decimal label shows its point before this digit
};
// A label's text as its formatter left it; a decimal label (kind 2) gets its point at layout.
struct StockLabel {
  int32_t kind;
  int32_t pad;
  StockString text;
  const StockLabelFormat* format;
};
// What a label lays out and draws: the key the label functions take.
struct StockLabelLayout {
  char text[96];
};

struct TextEditor : StockComponent {
  StockString text;
  int32_t cursor = 0;
};

// The render thread's entry for one frame: paints the shown screen's texts into the frame.
void screen_text_paint(uint32_t* pixels, int stride, int frame);
