// The knob row of the stock screens: each knob's parameter name drawn into a box by the stock
// label routine, with the parameters' value accessor and text method beside it.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "core/builds/layout.h"
#include "sim/stock/screens/knobs.h"
#include "sim/stock/stock.h"

namespace {

StockParam knob_params[3] = {
    {{}, 45, "%.2f %%"},
    {{}, -6, "%.1f dB"},
    {{}, 54, "%.0f%%"},
};
const char* const kNames[3] = {"Feedback", "Volume", "Swing"};
constexpr int kBoxX[3] = {15, 121, 228};
constexpr int kBoxWidth = 74, kBaseline = 222;

}  // namespace

void StockParam::value_text(StockString* out, float v) const {
  char text[64];
  snprintf(text, sizeof text, format, v);
  stock_string_make(out, text);
}

STOCK float stock_param_value(const StockParam* p) { return p->value; }

STOCK float stock_text_width(FT_Face font, const StockString* text, float scale) {
  FT_Set_Char_Size(font, 0, FT_F26Dot6(768 * scale), 72, 72);
  float width = 0;
  for (const char* s = text->data; *s; s++)
    if (FT_Load_Char(font, (unsigned char)*s, FT_LOAD_DEFAULT) == 0) width += float(font->glyph->advance.x) / 64;
  return width;
}

// position: x in the low 16 bits, baseline in the high 16; flags & 7: 0 left, 1 centre, 2 right.
STOCK void stock_draw_label(StockDrawContext* ctx, const StockString* text, uint32_t position, int32_t box,
                            int32_t flags, float scale) {
  FT_Face font = static_cast<FT_Face>(ctx->fonts->current);
  int x = int(position & 0xFFFF), baseline = int(position >> 16);
  int width = int(std::ceil(stock_text_width(font, text, scale)));
  if ((flags & 7) == 1) x += (box - width) / 2;
  if ((flags & 7) == 2) x += box - width;
  ctx->draw_text(ctx, x, baseline, text->data);
}

void knobs_init() {
  for (int i = 0; i < 3; i++) stock_string_make(&knob_params[i].name, kNames[i]);
}

void knobs_draw(StockDrawContext* ctx) {
  for (int i = 0; i < 3; i++)
    stock_knob_label(ctx, &knob_params[i], uint32_t(kBaseline) << 16 | kBoxX[i], kBoxWidth, 0, 1.0f);
}

// The classes above must match the layout the library was built for.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockParam, name) == L::param_name);
static_assert(offsetof(StockDrawContext, fonts) == L::drawctx_fonts && offsetof(StockFonts, current) == L::fonts_current);
static_assert(offsetof(StockString, data) == L::string_data && offsetof(StockString, size) == L::string_size);
