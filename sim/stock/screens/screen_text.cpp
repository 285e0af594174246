// The stock screens' text functions, over the graphics context of a paint pass.
#include "sim/stock/screens/screen_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <cstring>

#include "core/builds/layout.h"
#include "sim/drm/simdrm.h"

extern "C" const unsigned char stock_font[], stock_font_end[];

uint32_t StockComponent::box_visible(int bx, int by, int bw, int bh) const {
  return bx < w && by < h && bx + bw > 0 && by + bh > 0;
}

namespace {

FT_Face face() {
  static FT_Face loaded = [] {
    FT_Library library;
    FT_Face f = nullptr;
    if (FT_Init_FreeType(&library) == 0) FT_New_Memory_Face(library, stock_font, stock_font_end - stock_font, 0, &f);
    return f;
  }();
  return loaded;
}

constexpr float kDefaultMinScale = 0.7f;

int glyph_advance(uint32_t c) {
  return FT_Load_Char(face(), c, FT_LOAD_DEFAULT) == 0 ? int(face()->glyph->advance.x >> 6) : 0;
}

int width_of(const char* s, int size) {
  FT_Set_Char_Size(face(), 0, size, 72, 72);
  int w = 0;
  for (; *s; s++) w += glyph_advance((unsigned char)*s);
  return w;
}

// A text in a box: left-aligned, right-aligned (justify 1) or centred (2); baseline 4 px above
// the bottom.
void render_box(StockGraphics* g, const char* s, int x, int y, int w, int h, int justify) {
  int room = w - (justify == 1 || justify == 2 ? width_of(s, g->font_size) : 0);
  graphics_glyphs(g, justify == 1 ? x + room : justify == 2 ? x + room / 2 : x, y + h - 4, s);
}

// The pen x of a line aligned on x by the flags (2 right, 4 centre).
int aligned(StockGraphics* g, const char* s, int x, int flags) {
  int w = flags & 6 ? width_of(s, g->font_size) : 0;
  return flags & 2 ? x - w : flags & 4 ? x - w / 2 : x;
}

// Glyphs at a pen position and baseline, none past `right` (user space). A text shrunk to fit
// keeps the layout of its unshrunk size (`layout` 1/64 px), its glyphs drawn at `size`; a
// scaled transform scales positions and size.
void glyphs(StockGraphics* g, int x, int baseline, const char* s, int size, int layout, int right) {
  const StockTransform& t = g->transform;
  float sx = t.integer_only ? 1 : t.sx, sy = t.integer_only ? 1 : t.sy;
  float ox = t.integer_only ? float(t.dx) : t.tx, oy = t.integer_only ? float(t.dy) : t.ty;
  int base = int(std::lround(sy * float(baseline) + oy));
  float end = sx * float(right) + ox, shrink = float(size) / float(layout);
  FT_Face f = face();
  int advances[128] = {};  // px at the layout size, for a shrunk text
  size_t count = strnlen(s, sizeof advances / sizeof advances[0]);
  if (size != layout) {
    FT_Set_Char_Size(f, 0, FT_F26Dot6(float(layout) * sy), 72, 72);
    for (size_t i = 0; i < count; i++) advances[i] = glyph_advance((unsigned char)s[i]);
  }
  FT_Set_Char_Size(f, 0, FT_F26Dot6(float(size) * sy), 72, 72);
  int laid = 0;  // px along the line at the layout size
  for (size_t i = 0; i < count; i++) {
    if (FT_Load_Char(f, (unsigned char)s[i], FT_LOAD_RENDER) != 0) continue;
    FT_GlyphSlot gl = f->glyph;
    int advance = size != layout ? advances[i] : int(gl->advance.x >> 6);
    int pen = int(std::lround(sx * float(x) + ox + shrink * float(laid)));
    laid += advance;
    if (float(pen) + shrink * float(advance) > end + 0.5f) break;
    for (unsigned r = 0; r < gl->bitmap.rows; r++)
      for (unsigned j = 0; j < gl->bitmap.width; j++) {
        int a = gl->bitmap.buffer[r * gl->bitmap.pitch + j];
        int tx = pen + gl->bitmap_left + int(j), ty = base - gl->bitmap_top + int(r);
        if (!a || tx < 0 || ty < 0 || tx >= kPanelWidth || ty >= kPanelHeight) continue;
        uint32_t& p = g->pixels[ty * g->stride + tx];
        uint32_t out = 0;
        for (int sh = 0; sh <= 16; sh += 8) {
          int o = (p >> sh) & 0xFF, n = (g->colour >> sh) & 0xFF;
          out |= uint32_t(o + (n - o) * a / 255) << sh;
        }
        p = out;
      }
  }
}

}  // namespace

void* stock_face() { return face(); }

void graphics_glyphs(StockGraphics* g, int x, int baseline, const char* s) {
  glyphs(g, x, baseline, s, g->font_size, g->font_size, 1 << 20);
}

void graphics_fill(StockGraphics* g, int x, int y, int w, int h, uint32_t colour) {
  int ox = g->transform.dx, oy = g->transform.dy;
  for (int row = y + oy; row < y + oy + h; row++)
    for (int col = x + ox; col < x + ox + w; col++)
      if (row >= 0 && row < kPanelHeight && col >= 0 && col < kPanelWidth) g->pixels[row * g->stride + col] = colour;
}

// ---- the stock text functions ----

STOCK void stock_draw_text(StockGraphics* g, const StockString* s, float x, float y, float w, float h, int justify) {
  render_box(g, s->data, int(x), int(y), int(w), int(h), justify);
}

STOCK void stock_draw_text_fit(StockGraphics* g, const StockString* s, int x, int y, int w, int h, int justify) {
  render_box(g, s->data, x, y, w, h, justify);
}

STOCK void stock_draw_fitted_text(StockGraphics* g, const StockString* s, uint64_t xy, uint64_t wh, int justify,
                                  int max_lines, float min_scale) {
  (void)max_lines;
  int x = int32_t(xy), y = int32_t(xy >> 32), w = int32_t(wh), h = int32_t(wh >> 32);
  int width = width_of(s->data, g->font_size);
  float scale = 1;
  if (width > w && width > 0) scale = std::max(min_scale > 0 ? min_scale : kDefaultMinScale, float(w) / float(width));
  int size = int(float(g->font_size) * scale);
  int room = w - (justify == 1 || justify == 2 ? std::min(w, int(float(width) * scale)) : 0);
  glyphs(g, justify == 1 ? x + room : justify == 2 ? x + room / 2 : x, y + h - 4, s->data, size, g->font_size, x + w);
}

STOCK void stock_set_colour(StockGraphics* g, uint32_t argb) { g->colour = argb; }

STOCK void stock_graphics_save(StockGraphics* g) {
  if (g->depth < int(std::size(g->saved))) g->saved[g->depth] = {g->transform, g->colour};
  g->depth++;
}

STOCK void stock_graphics_restore(StockGraphics* g) {
  if (g->depth <= 0) return;
  if (--g->depth < int(std::size(g->saved))) g->transform = g->saved[g->depth].transform, g->colour = g->saved[g->depth].colour;
}

STOCK void stock_graphics_scale(StockGraphics* g, float scale) {
  StockTransform& t = g->transform;
  if (t.integer_only) t = {0, 0, 0, 1, 0, float(t.dx), 0, 1, float(t.dy)};
  t.sx *= scale, t.shx *= scale, t.shy *= scale, t.sy *= scale;
}

STOCK uint32_t stock_theme_colour(const StockComponent* c, int id) { return c->theme_colour(id); }

STOCK void stock_set_bounds(StockComponent* c, uint64_t position, uint64_t size) {
  c->x = int32_t(position), c->y = int32_t(position >> 32);
  c->w = int32_t(size), c->h = int32_t(size >> 32);
}

STOCK void stock_component_repaint(StockComponent* c) { asm volatile("" ::"r"(c) : "memory"); }

void paint_child(StockComponent* child, StockGraphics* g) {
  StockTransform outside = g->transform;
  if (g->transform.integer_only) {
    g->transform.dx += child->x, g->transform.dy += child->y;
  } else {
    g->transform.tx += g->transform.sx * float(child->x), g->transform.ty += g->transform.sy * float(child->y);
  }
  child->paint(g);
  g->transform = outside;
}

// The label paints itself in its own box, in its theme colour and size.
void StockTextLabel::paint(StockGraphics* g) {
  g->colour = stock_theme_colour(this, kThemeText);
  g->font_size = font_size;
  stock_text_label_paint(this, g, &text, 0, uint64_t(uint32_t(h)) << 32 | uint32_t(w), justify, 1, min_scale);
}

STOCK void stock_draw_single_line(StockGraphics* g, const StockString* s, int x, int baseline, int flags) {
  graphics_glyphs(g, aligned(g, s->data, x, flags), baseline, s->data);
}

// One line here: the screens' texts fit their widths.
STOCK void stock_draw_multi_line(StockGraphics* g, const StockString* s, int x, int baseline, int width, int flags,
                                 float leading) {
  // one line per line feed; a no-break space is a space
  const int step = int(std::lround(float(g->font_size) / 64.0f * 1.3f * (leading > 0 ? leading : 1.0f)));
  const char* at = s->data;
  for (int line = 0;; line++) {
    const char* end = strchr(at, '\n');
    size_t n = end ? size_t(end - at) : strlen(at);
    char text[256];
    size_t k = 0;
    for (size_t i = 0; i < n && k + 1 < sizeof text; i++) {
      if ((unsigned char)at[i] == 0xc2 && i + 1 < n && (unsigned char)at[i + 1] == 0xa0) {
        text[k++] = ' ';
        i++;
      } else {
        text[k++] = at[i];
      }
    }
    text[k] = 0;
    int pen = width > 0 ? aligned(g, text, x + (flags & 2 ? width : flags & 4 ? width / 2 : 0), flags)
                        : aligned(g, text, x, flags);
    graphics_glyphs(g, pen, baseline + line * step, text);
    if (!end) break;
    at = end + 1;
  }
}

// A label's layout: the text, with a decimal label's point put in; numbers sit at the right.
STOCK void stock_label_create(StockLabelLayout* layout, const StockLabel* label, float scale) {
  (void)scale;
  const char* t = label->text.data;
  size_t n = strlen(t);
  int d = label->kind == 2 && label->format ? label->format->decimal_at : 0;
  if (d > 0 && size_t(d) < n)
    snprintf(layout->text, sizeof layout->text, "%.*s.%s", d, t, t + d);
  else
    snprintf(layout->text, sizeof layout->text, "%s", t);
  layout->justify = 1;
}

// A text laid out for reading in a box: centred.
STOCK void stock_label_balanced(StockLabelLayout* layout, const StockLabel* label, float scale) {
  stock_label_create(layout, label, scale);
  layout->justify = 2;
}

STOCK void stock_label_draw(StockLabelLayout* layout, StockGraphics* g, float x, float y, float w, float h) {
  render_box(g, layout->text, int(x), int(y), int(w), int(h), layout->justify);
}

// Writes the digits of a value into the label and lays it out.
STOCK void stock_label_format(StockLabel* label, StockLabelLayout* layout, const char* digits) {
  stock_string_free(&label->text);
  stock_string_make(&label->text, digits);
  stock_label_create(layout, label, 1.0f);
}

// The widget paints in its own coordinates: the caller's graphics are moved to its corner.
STOCK void stock_editor_paint(TextEditor* e, StockGraphics* g) {
  graphics_fill(g, 0, 0, e->w, e->h, 0x141414);
  graphics_glyphs(g, 4, e->h - 5, e->text.data);
  FT_Set_Char_Size(face(), 0, g->font_size, 72, 72);
  int cx = 4;
  for (int i = 0; i < e->cursor && e->text.data[i]; i++) cx += glyph_advance((unsigned char)e->text.data[i]);
  graphics_fill(g, cx, 2, 1, e->h - 4, 0xffffff);
}

// Every text of a screen is drawn inside its paint entry.
STOCK void stock_screen_paint(StockComponent* screen, StockGraphics* g) { screen->paint(g); }

// The classes above must match the layout the library was built for.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockComponent, w) == L::component_w && offsetof(StockComponent, h) == L::component_h);
static_assert(offsetof(StockGraphics, target) == L::graphics_target &&
              offsetof(StockGraphics, transform) == L::graphics_transform && sizeof(StockTransform) == 36 &&
              offsetof(StockGraphics, font_size) == L::graphics_font_size && offsetof(StockGraphics, font) == L::graphics_font);
static_assert(offsetof(StockLabel, kind) == L::label_kind && offsetof(StockLabel, text) == L::label_text &&
              offsetof(StockLabel, format) == L::label_format && offsetof(StockLabelFormat, decimal_at) == 0);
static_assert(offsetof(TextEditor, text) == L::editor_text && offsetof(TextEditor, cursor) == L::editor_cursor);
