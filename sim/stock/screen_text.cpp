// The stock screens' texts: every text of a frame goes through the stock text functions, in a
// paint pass that starts at the screen-paint entry. What the screen shows besides the Main
// screen's own lines is set by the `stock-text` command (sim/README.md).
#include "screen_text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "commands.h"
#include "core/builds/layout.h"
#include "sim/drm/simdrm.h"

// Draws one frame of text into a 32-bit pixel buffer with FreeType, and parses the command that
// sets what the frame shows besides its fixed lines. The command writes a shared scene under a
// lock; the paint copies that scene and draws from the copy. The drawing functions all end in one
// glyph loop, which adds the context's offset, clips to the panel and blends by coverage. The font
// face is shared and keeps the last size set on it, so a size must be set before measuring. The
// face is opened on the first paint, before anything is drawn.
extern "C" const unsigned char stock_font[], stock_font_end[];

// Boxes that only touch an edge do not count: at x -10 and 10 wide, the sum is 0 and the answer is
// 0.
uint32_t StockComponent::box_visible(int bx, int by, int bw, int bh) const {
  return bx < w && by < h && bx + bw > 0 && by + bh > 0;
}

namespace {

FT_Library library;
FT_Face face;

struct free_text {
  int x, y;
  std::string text;
};

// What the `stock-text` command put on the screen.
struct scene {
  std::vector<free_text> texts;
  std::vector<std::string> rows;
  // -1 matches no row index, so nothing is highlighted.
  int selected = -1;
  std::string pair_label, pair_digits;
  int pair_decimal = 0;
  std::string title, edit;
  // A negative cursor also means that no editor is drawn.
  int cursor = -1;
};
std::mutex scene_lock;
scene shown;

int frame_now;  // the Main screen's running position

// Advances are in 1/64 pixel, so 448 gives 7. The result depends on the size last set on the face;
// a glyph that fails to load counts as 0.
int glyph_advance(uint32_t c) { return FT_Load_Char(face, c, FT_LOAD_DEFAULT) == 0 ? int(face->glyph->advance.x >> 6) : 0; }

int width_of(const char* s, int size) {
  // The size is in 1/64 point, and at 72 dpi a point is a pixel: 768 is 12 pixels.
  FT_Set_Char_Size(face, 0, size, 72, 72);
  int w = 0;
  for (; *s; s++) w += glyph_advance((unsigned char)*s);
  return w;
}

// Glyphs at a pen position and baseline in component coordinates.
void render(StockGraphics* g, int x, int baseline, const char* s) {
  const StockTransform& t = g->transform;
  // Offsets put in dx and dy reach the text only when integer_only is set; otherwise tx and ty are
  // used, cut to whole pixels.
  int ox = t.integer_only ? t.dx : int(t.tx), oy = t.integer_only ? t.dy : int(t.ty);
  FT_Set_Char_Size(face, 0, g->font_size, 72, 72);
  for (; *s; s++) {
    // A failed glyph is skipped without moving the pen, which agrees with the 0 that glyph_advance
    // counts for it.
    if (FT_Load_Char(face, (unsigned char)*s, FT_LOAD_RENDER) != 0) continue;
    FT_GlyphSlot gl = face->glyph;
    for (unsigned i = 0; i < gl->bitmap.rows; i++)
      for (unsigned j = 0; j < gl->bitmap.width; j++) {
        int a = gl->bitmap.buffer[i * gl->bitmap.pitch + j];
        int tx = ox + x + gl->bitmap_left + int(j), ty = oy + baseline - gl->bitmap_top + int(i);
        // Clipping is done per pixel, so text partly off the panel still shows its visible part.
        if (!a || tx < 0 || ty < 0 || tx >= kPanelWidth || ty >= kPanelHeight) continue;
        uint32_t& p = g->pixels[ty * g->stride + tx];
        uint32_t out = 0;
        for (int sh = 0; sh <= 16; sh += 8) {
          int o = (p >> sh) & 0xFF, n = (g->colour >> sh) & 0xFF;
          // Moves each channel towards the text colour by a/255: from 200 to 100 at coverage 51
          // gives 180. The top byte of a written pixel becomes 0.
          out |= uint32_t(o + (n - o) * a / 255) << sh;
        }
        p = out;
      }
    x += int(gl->advance.x >> 6);
  }
}

// A text in a box: left-aligned, or right-aligned with justify 1; baseline 4 px above the bottom.
void render_box(StockGraphics* g, const char* s, int x, int y, int w, int h, int justify) {
  // In a box at x 240, 76 wide, a right-aligned text of 30 pixels starts at 286.
  int pen = justify == 1 ? x + w - width_of(s, g->font_size) : x;
  render(g, pen, y + h - 4, s);
}

void fill(StockGraphics* g, int x, int y, int w, int h, uint32_t colour) {
  int ox = g->transform.dx, oy = g->transform.dy;
  for (int row = y + oy; row < y + oy + h; row++)
    for (int col = x + ox; col < x + ox + w; col++)
      if (row >= 0 && row < kPanelHeight && col >= 0 && col < kPanelWidth) g->pixels[row * g->stride + col] = colour;
}

}  // namespace

// ---- the stock text functions ----

STOCK void stock_draw_text(StockGraphics* g, const StockString* s, float x, float y, float w, float h, int justify) {
  render_box(g, s->data, int(x), int(y), int(w), int(h), justify);
}

STOCK void stock_draw_text_fit(StockGraphics* g, const StockString* s, int x, int y, int w, int h, int justify) {
  render_box(g, s->data, x, y, w, h, justify);
}

STOCK void stock_draw_fitted_text(StockGraphics* g, const StockString* s, uint64_t xy, uint64_t wh, int justify) {
  // Each argument packs two signed 32-bit values, x or width in the low half and y or height in
  // the high half.
  render_box(g, s->data, int32_t(xy), int32_t(xy >> 32), int32_t(wh), int32_t(wh >> 32), justify);
}

// flags: 2 right-aligns at x, 4 centres on x
STOCK void stock_draw_single_line(StockGraphics* g, const StockString* s, int x, int baseline, int flags) {
  int w = width_of(s->data, g->font_size);
  // Flag 2 wins if both are set. For x 100 and a width of 30 the pen starts at 70 with flag 2, at
  // 85 with flag 4.
  render(g, flags & 2 ? x - w : flags & 4 ? x - w / 2 : x, baseline, s->data);
}

STOCK void stock_draw_multi_line(StockGraphics* g, const StockString* s, int x, int baseline, int width, int flags,
                                 float leading) {
  (void)leading;
  int w = width_of(s->data, g->font_size);
  // The flags count only when width is above 0. With x 10, width 100 and a text of 40, flag 2
  // starts at 70 and flag 4 at 40.
  int pen = width > 0 ? x + (flags & 2 ? width - w : flags & 4 ? (width - w) / 2 : 0) : x;
  render(g, pen, baseline, s->data);
}

// A label's layout: the text, with a decimal label's point put in.
STOCK void stock_label_create(StockLabelLayout* layout, const StockLabel* label, float scale) {
  (void)scale;
  const char* t = label->text.data;
  size_t n = strlen(t);
  int d = label->kind == 2 && label->format ? label->format->decimal_at : 0;
  // The point goes in only between two digits: "1234" with 2 gives "12.34", while 0 or 4 leaves it
  // as it is.
  if (d > 0 && size_t(d) < n)
    snprintf(layout->text, sizeof layout->text, "%.*s.%s", d, t, t + d);
  else
    snprintf(layout->text, sizeof layout->text, "%s", t);
}

STOCK void stock_label_balanced(StockLabelLayout* layout, const StockLabel* label, float scale) {
  stock_label_create(layout, label, scale);
}

STOCK void stock_label_draw(StockLabelLayout* layout, StockGraphics* g, float x, float y, float w, float h) {
  render_box(g, layout->text, int(x), int(y), int(w), int(h), 1);
}

// Writes the digits of a value into the label and lays it out.
STOCK void stock_label_format(StockLabel* label, StockLabelLayout* layout, const char* digits) {
  // The old text is freed before digits is read, so digits must not point into it.
  stock_string_free(&label->text);
  stock_string_make(&label->text, digits);
  stock_label_create(layout, label, 1.0f);
}

// The widget paints in its own coordinates: the caller's graphics are moved to its corner.
STOCK void stock_editor_paint(TextEditor* e, StockGraphics* g) {
  fill(g, 0, 0, e->w, e->h, 0x141414);
  render(g, 4, e->h - 5, e->text.data);
  FT_Set_Char_Size(face, 0, g->font_size, 72, 72);
  int cx = 4;
  // Stops at the end of the text, so a cursor of 5 in "AB" puts the caret after the B.
  for (int i = 0; i < e->cursor && e->text.data[i]; i++) cx += glyph_advance((unsigned char)e->text.data[i]);
  fill(g, cx, 2, 1, e->h - 4, 0xffffff);
}

// The paint entry of a stock screen: every text of the frame is drawn inside it.
STOCK void stock_screen_paint(StockComponent* screen, StockGraphics* g) {
  // One string serves every text of the frame, so a pointer from line() holds only until the next
  // call.
  static StockString s;
  auto line = [&](const char* text) {
    stock_string_free(&s);
    stock_string_make(&s, text);
    return &s;
  };
  scene now;
  int frame = frame_now;
  {
    std::lock_guard lk(scene_lock);
    // Copying lets the lock go before the drawing starts, so a command need not wait for a whole
    // paint.
    now = shown;
  }
  g->colour = 0xffffff;
  g->font_size = 704;
  stock_draw_single_line(g, line("MAIN"), 4, 10, 0);
  g->colour = 0xe0e0e0;
  g->font_size = 1056;
  stock_draw_text(g, line("Sequence 01"), 12, 44, 200, 20, 0);
  char pos[32];
  // Both numbers count from 1: frame 35 reads "Bar 3.4".
  snprintf(pos, sizeof pos, "Bar %d.%d", frame / 16 + 1, frame % 16 + 1);
  g->colour = 0x80c0ff;
  g->font_size = 768;
  stock_draw_text_fit(g, line(pos), 12, 106, 100, 18, 0);

  g->colour = 0xd0d0d0;
  for (const free_text& t : now.texts) stock_draw_single_line(g, line(t.text.c_str()), t.x, t.y, 0);

  // a list component at (0, 130), drawn through a translated context
  StockTransform saved = g->transform;
  g->transform.dy += 130;
  for (size_t i = 0; i < now.rows.size(); i++) {
    int y = int(i) * 16;
    bool sel = int(i) == now.selected;
    // The bar goes down before the text, which is then drawn black on it.
    if (sel) fill(g, 8, y, 304, 16, 0xffffff);
    g->colour = sel ? 0x000000 : 0xd0d0d0;
    // Row 2 has y 32 here and lands at 162 on the panel through the shifted context.
    stock_draw_fitted_text(g, line(now.rows[i].c_str()), uint64_t(uint32_t(y)) << 32 | 12, uint64_t(16) << 32 | 200, 0);
  }
  g->transform = saved;

  if (!now.pair_label.empty()) {
    static StockLabelFormat format;
    static StockLabel label{2, 0, {}, &format};
    static StockLabelLayout layout;
    // Must be set before stock_label_format, which reads it through the label's format pointer.
    format.decimal_at = now.pair_decimal;
    g->colour = 0xc0c0c0;
    stock_draw_text_fit(g, line(now.pair_label.c_str()), 240, 196, 76, 14, 0);
    stock_label_format(&label, &layout, now.pair_digits.c_str());
    // Uses the same box as the label text: the name sits at its left edge, the digits end at its
    // right.
    stock_label_draw(&layout, g, 240, 196, 76, 14);
  }

  if (now.cursor >= 0) {
    static TextEditor* editor = new TextEditor();
    editor->x = 20, editor->y = 88, editor->w = 280, editor->h = 16;
    stock_string_free(&editor->text);
    stock_string_make(&editor->text, now.edit.c_str());
    editor->cursor = now.cursor;
    g->colour = 0xffffff;
    stock_draw_single_line(g, line(now.title.c_str()), 20, 80, 0);
    StockTransform outside = g->transform;
    // Shifts the origin to the editor's corner, since it paints from 0, 0; the saved transform is
    // put back afterwards.
    g->transform.dx += editor->x, g->transform.dy += editor->y;
    stock_editor_paint(editor, g);
    g->transform = outside;
  }
  (void)screen;
}

void screen_text_paint(uint32_t* pixels, int stride, int frame) {
  // The initialiser runs once, on the first call. The face reads the font from stock_font in
  // place, so that array must outlive it.
  static StockComponent* screen = [] {
    FT_Init_FreeType(&library);
    FT_New_Memory_Face(library, stock_font, stock_font_end - stock_font, 0, &face);
    return new StockComponent();
  }();
  // stock_screen_paint takes no frame argument and reads this instead, so it is set first.
  frame_now = frame;
  StockGraphics g{screen, {}, pixels, stride, 768, 0};
  stock_screen_paint(screen, &g);
}

namespace {

// stock-text add X Y TEXT | list SELECTED A|B|C | pair LABEL DIGITS DECIMAL | editor TITLE|TEXT|CURSOR | clear
int stock_text_command(const char* args) {
  char what[16];
  int used = 0;
  // %n is not counted in the result, so 1 means that the word was read; `used` is where its
  // arguments begin.
  if (sscanf(args, "%15s %n", what, &used) != 1) return 0;
  const char* rest = args + used;
  std::lock_guard lk(scene_lock);
  if (!strcmp(what, "clear")) {
    shown = {};
    return 1;
  }
  if (!strcmp(what, "add")) {
    int x, y, n = 0;
    // n stays 0 if the scan stops before the text. For "10 20 Hello" it is 6, the index of the H.
    if (sscanf(rest, "%d %d %n", &x, &y, &n) != 2 || !n) return 0;
    shown.texts.push_back({x, y, rest + n});
    return 1;
  }
  // Empty parts are kept: "A||C" gives three parts and an empty string gives one.
  auto split = [](const char* s) {
    std::vector<std::string> parts;
    for (const char* p = s;; p++) {
      const char* bar = strchr(p, '|');
      parts.emplace_back(p, bar ? bar - p : strlen(p));
      if (!bar) break;
      p = bar;
    }
    return parts;
  };
  if (!strcmp(what, "list")) {
    int sel, n = 0;
    if (sscanf(rest, "%d %n", &sel, &n) != 1 || !n) return 0;
    shown.selected = sel;
    shown.rows = split(rest + n);
    return 1;
  }
  if (!strcmp(what, "pair")) {
    char label[32], digits[32];
    int d;
    // Fields end at white space, so neither may contain a space. "Tempo 1205 3" shows 120.5. A
    // failed parse leaves the scene unchanged.
    if (sscanf(rest, "%31s %31s %d", label, digits, &d) != 3) return 0;
    shown.pair_label = label, shown.pair_digits = digits, shown.pair_decimal = d;
    return 1;
  }
  if (!strcmp(what, "editor")) {
    std::vector<std::string> parts = split(rest);
    // Exactly three parts are needed, so neither title nor text can contain a bar. "Name|KICK|2"
    // puts the caret after "KI".
    if (parts.size() != 3) return 0;
    shown.title = parts[0], shown.edit = parts[1], shown.cursor = atoi(parts[2].c_str());
    return 1;
  }
  return 0;
}

}  // namespace

const sim_command screen_text_commands[] = {{"stock-text", stock_text_command}, {nullptr, nullptr}};

// The classes above must match the layout the library was built for.
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
namespace L = stock_layout;
static_assert(offsetof(StockComponent, w) == L::component_w && offsetof(StockComponent, h) == L::component_h);
static_assert(offsetof(StockGraphics, target) == L::graphics_target &&
              offsetof(StockGraphics, transform) == L::graphics_transform && sizeof(StockTransform) == 36);
static_assert(offsetof(StockLabel, kind) == L::label_kind && offsetof(StockLabel, text) == L::label_text &&
              offsetof(StockLabel, format) == L::label_format && offsetof(StockLabelFormat, decimal_at) == 0);
static_assert(offsetof(TextEditor, text) == L::editor_text && offsetof(TextEditor, cursor) == L::editor_cursor);
