// The stock screens' text drawing: a graphics context over the frame being drawn, the text
// functions the screens draw with, label objects, a text editor widget and the screen-paint
// entry that every paint pass goes through.
#pragma once
#include <cstdint>

#include "sim/stock/stock.h"

struct StockGraphics;

// A paintable stock component, placed on the screen.
struct StockComponent {
  virtual ~StockComponent() = default;
  // Bit 0: the box (in this component's coordinates) lies in the area being repainted.
  virtual uint32_t box_visible(int x, int y, int w, int h) const;
  virtual void paint(StockGraphics*) {}
  // The colour of a theme colour id (0xAARRGGBB); the text colour is the one the stock uses.
  virtual uint32_t theme_colour(int id) const { return id == kThemeText ? 0xffffffff : 0; }
  int32_t x = 0, y = 0, w = 320, h = 240;
  static constexpr int kThemeText = 0x1000281;
};

struct StockTransform {
  int32_t integer_only = 1, dx = 0, dy = 0;
  float sx = 1, shx = 0, tx = 0, shy = 0, sy = 1, ty = 0;
};

// What a graphics state save keeps.
struct StockGraphicsState {
  StockTransform transform;
  uint32_t colour;
};

struct StockGraphics {
  StockComponent* target;  // the component whose paint pass this is
  StockTransform transform;
  uint32_t* pixels;
  int32_t stride;
  int32_t font_size;  // 1/64 px; 768 is the normal size
  uint32_t colour;    // 0xAARRGGBB, drawn opaque
  void* font;         // the typeface (an FT_Face)
  StockGraphicsState saved[4];
  int32_t depth;
};

// A stock text label: its text fitted into its box in one line, in its theme colour. Its paint
// (stock_text_label_paint) keeps the label in x19 while it draws.
struct StockTextLabel : StockComponent {
  StockString text{};
  int32_t justify = 0;
  int32_t font_size = 768;
  float min_scale = 0;  // 0: the stock's default
  uint32_t text_colour = 0xffffffff;
  uint32_t theme_colour(int id) const override { return id == kThemeText ? text_colour : 0; }
  void paint(StockGraphics* g) override;
};

// A label's new text (the stock copies it).
STOCK void stock_set_label_text(StockTextLabel* label, const StockString* text);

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
  int32_t justify;  // in its box: 0 left, 1 right, 2 centred
};

struct TextEditor : StockComponent {
  StockString text;
  int32_t cursor = 0;
};

// The stock text functions.
STOCK void stock_draw_text(StockGraphics* g, const StockString* s, float x, float y, float w, float h, int justify);
STOCK void stock_draw_text_fit(StockGraphics* g, const StockString* s, int x, int y, int w, int h, int justify);
// One text fitted into a box: shrunk down to the minimum scale (0.7 for 0) when it is too wide,
// and cut at the box's right edge when even that is too wide. Here every text is one line.
STOCK void stock_draw_fitted_text(StockGraphics* g, const StockString* s, uint64_t xy, uint64_t wh, int justify,
                                  int max_lines, float min_scale);
// flags: 2 right-aligns at x, 4 centres on x
STOCK void stock_draw_single_line(StockGraphics* g, const StockString* s, int x, int baseline, int flags);
// with a width above 0 the flags align within x .. x + width, else as for a single line
STOCK void stock_draw_multi_line(StockGraphics* g, const StockString* s, int x, int baseline, int width, int flags,
                                 float leading);
STOCK void stock_label_create(StockLabelLayout* layout, const StockLabel* label, float scale);
STOCK void stock_label_balanced(StockLabelLayout* layout, const StockLabel* label, float scale);
STOCK void stock_label_draw(StockLabelLayout* layout, StockGraphics* g, float x, float y, float w, float h);
STOCK void stock_label_format(StockLabel* label, StockLabelLayout* layout, const char* digits);
STOCK void stock_editor_paint(TextEditor* e, StockGraphics* g);
// The graphics state: colour, and the transform saved, scaled and restored.
STOCK void stock_set_colour(StockGraphics* g, uint32_t argb);
STOCK void stock_graphics_save(StockGraphics* g);
STOCK void stock_graphics_scale(StockGraphics* g, float scale);
STOCK void stock_graphics_restore(StockGraphics* g);
STOCK uint32_t stock_theme_colour(const StockComponent* c, int id);
// A component's box in its parent: position and size packed, x (and w) in the low 32 bits.
STOCK void stock_set_bounds(StockComponent* c, uint64_t position, uint64_t size);
// Asks for a component to be painted again (here every frame paints the whole screen).
STOCK void stock_component_repaint(StockComponent* c);
// Paints a child component in its box: the graphics moved to its corner.
void paint_child(StockComponent* child, StockGraphics* g);
// The label paint: draws the label's text fitted into its box, the label in x19.
extern "C" void stock_text_label_paint(StockTextLabel* label, StockGraphics* g, const StockString* text, uint64_t xy,
                                       uint64_t wh, int justify, int max_lines, float min_scale);

// The paint entry of every stock screen: one paint pass of that component.
STOCK void stock_screen_paint(StockComponent* screen, StockGraphics* g);

// The graphics' plain drawing, below the text functions: a filled box, and glyphs at a pen
// position and baseline in the font size and colour the graphics hold.
void graphics_fill(StockGraphics* g, int x, int y, int w, int h, uint32_t colour);
void graphics_glyphs(StockGraphics* g, int x, int baseline, const char* s);
// The screens' typeface, loaded from the embedded font (an FT_Face).
void* stock_face();
