// The text renderer. Neither FreeType nor the font is linked: FreeType's functions are found in
// the process, and the font is the one the stock executable carries in its read-only data.
#include "ui/text.h"

#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/builds/build.h"
#include "core/dynsym.h"
#include "core/setscreen/setdraw.h"
#include "core/utf8.h"
#include "ui/a11y.h"
#include "ui/knobval.h"

namespace {

// In 1/64 points, FreeType's unit: at the 72 dpi set in use_size this is 12 pixels.
constexpr int kWidgetSize = 768;
constexpr FT_Int32 kRenderLight = 0x10004;  // FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT
// The same hinting without rendering, so that measuring gives the advances drawing uses and skips
// the bitmaps.
constexpr FT_Int32 kLight = 0x10000;
constexpr uint32_t kBarOff = 0x45454d;
constexpr int kKnobX[3] = {15, 121, 228};

struct freetype {
  decltype(&FT_Init_FreeType) init;
  decltype(&FT_New_Memory_Face) new_memory_face;
  decltype(&FT_Load_Char) load_char;
  decltype(&FT_Set_Char_Size) set_char_size;
};
freetype ft;
// Null until text_init has finished; until then drawing returns its x unchanged and widths are 0.
constinit std::atomic<FT_Face> face;
// The face has one current size and one glyph slot for all callers, so the lock is held from
// setting the size until the last read of the slot.
constinit std::mutex text_lock;
int current_size;

// The font's length, from its own table directory: the directory or the furthest table end.
size_t font_size(const uint8_t* font) {
  auto be16 = [&](size_t at) { return uint32_t(font[at]) << 8 | font[at + 1]; };
  auto be32 = [&](size_t at) { return be16(at) << 16 | be16(at + 2); };
  uint32_t tables = be16(4);
  // A 12-byte header and 16 bytes for each table: 10 tables make 172. A table at offset 5000 with
  // length 300 then raises the size to 5300.
  size_t size = 12 + 16 * size_t(tables);
  for (uint32_t i = 0; i < tables; i++) {
    size_t record = 12 + 16 * size_t(i);
    size = std::max(size, size_t(be32(record + 8)) + be32(record + 12));
  }
  return size;
}

// One code point from UTF-8; 0 for a byte to skip. Advances *p past what it used.
uint32_t next_code_point(const unsigned char** p) {
  const unsigned char* s = *p;
  unsigned lead = *s++;
  *p = s;
  if (lead < 0x80) return lead;
  int more = lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2 : lead >= 0xF0 && lead <= 0xF4 ? 3 : 0;
  if (!more) return 0;  // a stray continuation byte, 0xC0, 0xC1, 0xF5-0xFF
  // The mask keeps the lead's payload bits. E2 82 AC has more = 2 and mask 0x0F, giving 2, then
  // 0x82, then 0x20AC.
  uint32_t cp = lead & (0x3F >> more);
  for (int i = 0; i < more; i++) {
    // The string's terminating 0 fails this test too, so a sequence cut short by the end is never
    // read past it.
    if ((s[i] & 0xC0) != 0x80) return 0;  // malformed: skip the lead byte only
    cp = cp << 6 | (s[i] & 0x3F);
  }
  *p = s + more;
  return cp;
}

// With the text lock held; false when the size cannot be set.
bool use_size(FT_Face f, int size) {
  if (size == current_size) return true;
  // On failure current_size keeps its old value, so the next call with this size tries again.
  if (ft.set_char_size(f, 0, size, 72, 72) != 0) return false;
  current_size = size;
  return true;
}

uint32_t blend_toward(uint32_t old, uint32_t colour, int t) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    int o = (old >> shift) & 0xFF, n = (colour >> shift) & 0xFF;
    // Signed, so a channel can also go down: from 200 towards 100 with t = 51 gives 200 - 20 =
    // 180. The top byte of the result is 0.
    out |= uint32_t(o + t * (n - o) / 255) << shift;
  }
  return out;
}

// Screen-coordinate drawing into a buffer whose first pixel lies at (x_off, y_off).
struct canvas {
  uint32_t* pixels;
  int width, height, x_off, y_off;
  // Null outside the buffer, which is what clips put, hline and vline pixel by pixel. With x_off
  // 100, screen column 116 is buffer column 16.
  uint32_t* at(int sx, int sy) const {
    int x = sx - x_off, y = sy - y_off;
    return x < 0 || y < 0 || x >= width || y >= height ? nullptr : pixels + size_t(y) * width + x;
  }
  void put(int sx, int sy, uint32_t colour) const {
    if (uint32_t* p = at(sx, sy)) *p = colour;
  }
  void hline(int x1, int x2, int sy, uint32_t colour) const {
    for (int x = x1; x <= x2; x++) put(x, sy, colour);
  }
  void vline(int sx, int y1, int y2, uint32_t colour) const {
    for (int y = y1; y <= y2; y++) put(sx, y, colour);
  }
  void text(int sx, int baseline, const char* s, uint32_t colour) const {
    text_draw_quiet(pixels, width, height, sx - x_off, baseline - y_off, s, colour, kWidgetSize);
  }
  // drawn and reported to the accessibility text
  void said(int sx, int baseline, const char* s, uint32_t colour) const {
    text_draw(pixels, width, height, sx - x_off, baseline - y_off, s, colour, kWidgetSize);
  }
};

// A toggle box with its label centred at centre_x: outlined when off, filled white when on.
void toggle(const canvas& c, int x1, int y1, int x2, int y2, int corner, int centre_x, int baseline, const char* label,
            int on) {
  for (int y = y1; y <= y2; y++) {
    bool edge_row = y == y1 || y == y2;
    // The top and bottom rows leave out `corner` pixels at both ends, which rounds the box. When
    // off, the rows between draw just their two side pixels and keep the background.
    int from = edge_row ? x1 + corner : x1, to = edge_row ? x2 - corner : x2;
    if (on || edge_row) {
      c.hline(from, to, y, 0xFFFFFF);
    } else {
      c.put(x1, y, 0xFFFFFF);
      c.put(x2, y, 0xFFFFFF);
    }
  }
  c.said(centre_x - text_width(label, kWidgetSize) / 2, baseline, label, on ? 0x000000 : 0xFFFFFF);
}

// `shown`: what the knob-label policy asks for (0 both when they fit, 1 name, 2 value).
void knob_cell(uint32_t* pixels, int width, int height, int y_off, int knob, const char* name, const char* value,
               int bipolar, float level, uint32_t colour, uint32_t value_colour, int shown) {
  if (knob < 0 || knob > 2) return;
  const canvas c{pixels, width, height, 0, y_off};
  int x = kKnobX[knob];
  if (!name) name = "";
  // An empty value leaves the name alone. The policy counts only when there is a name as well, and
  // when the two do not fit side by side the value wins.
  enum { kBoth, kNameOnly, kValueOnly } mode = kBoth;
  if (!value || !*value) {
    mode = kNameOnly;
  } else if (*name && shown == 1) {
    mode = kNameOnly;
  } else if (*name && shown == 2) {
    mode = kValueOnly;
  } else if (!text_knob_fits(name, value)) {
    mode = kValueOnly;
  }
  // Reports name and value together, whichever of them is drawn; the drawing below therefore uses
  // the quiet text, or they would be reported twice.
  text_knob_say(pixels, width, x + 1, 222 - y_off, name, value);
  if (mode == kValueOnly) {
    c.text(x + 1, 222, value, colour);
  } else {
    c.text(x + 1, 222, name, colour);
    if (mode == kBoth) c.text(x + 73 - text_width(value, kWidgetSize), 222, value, value_colour);
  }
  if (level < 0) return;
  // Rounds to a bar column from 0 to 73: level 0.5 gives 37, 0.25 gives 18. A bipolar bar lights
  // the columns between p and the centre 37, so 0.25 lights 18 to 37. A plain bar at level 0 still
  // lights column 0.
  int p = int(std::fma(std::min(level, 1.0f), 73.0f, 0.5f));
  int lo = bipolar ? std::min(p, 37) : 0, hi = bipolar ? std::max(p, 37) : p;
  for (int k = 0; k <= 73; k++) c.vline(x + k, 230, 233, k >= lo && k <= hi ? colour : kBarOff);
  if (bipolar) c.vline(x + 37, 228, 229, value_colour);
}

}  // namespace

int text_init(uintptr_t base) {
  static constexpr setdraw_pen kPen = {text_draw, text_width, text_fit, text_chevron_left};
  // Handed over even if the font then fails to load: without a face text_draw leaves the pixels
  // alone.
  setdraw_use_pen(&kPen);
  // Once the face is there, later calls do nothing; after a failure a call goes through all the
  // steps again.
  if (face.load()) return 0;
  ft.init = dynsym_fn<decltype(ft.init)>(RTLD_DEFAULT, "FT_Init_FreeType");
  ft.new_memory_face = dynsym_fn<decltype(ft.new_memory_face)>(RTLD_DEFAULT, "FT_New_Memory_Face");
  ft.load_char = dynsym_fn<decltype(ft.load_char)>(RTLD_DEFAULT, "FT_Load_Char");
  ft.set_char_size = dynsym_fn<decltype(ft.set_char_size)>(RTLD_DEFAULT, "FT_Set_Char_Size");
  if (!ft.init || !ft.new_memory_face || !ft.load_char || !ft.set_char_size) return -1;
  const auto* font = reinterpret_cast<const uint8_t*>(stock_addr(base, SYM_stock_font));
  // 00 01 00 00 opens a TrueType font. Without this check font_size would take its table count and
  // lengths from unrelated bytes.
  if (font[0] != 0 || font[1] != 1 || font[2] != 0 || font[3] != 0) return -2;
  FT_Library library;
  if (ft.init(&library) != 0) return -3;
  FT_Face f;
  // FreeType reads from this memory for as long as the face lives and makes no copy; the
  // executable's own data stays mapped that long.
  if (ft.new_memory_face(library, font, FT_Long(font_size(font)), 0, &f) != 0) return -4;
  // Stored last, so a thread that sees the face can rely on the function pointers and the font
  // being ready.
  face.store(f);
  return 0;
}

int text_draw(uint32_t* pixels, int width, int height, int x, int y, const char* text, uint32_t colour, int size) {
  if (a11y_own_text) a11y_own_text(pixels, width, x, y, text, size);
  return text_draw_quiet(pixels, width, height, x, y, text, colour, size);
}

void text_knob_say(const uint32_t* pixels, int width, int x, int y, const char* name, const char* value) {
  if (!name) name = "";
  if (!value) value = "";
  char said[256];
  // "Volume" and "70" become "Volume: 70"; with either one empty the separator goes too. Longer
  // text is cut at 255 bytes.
  snprintf(said, sizeof said, "%s%s%s", name, *name && *value ? ": " : "", value);
  if (a11y_own_text) a11y_own_text(pixels, width, x, y, said, kWidgetSize);
}

int text_draw_quiet(uint32_t* pixels, int width, int height, int x, int y, const char* text, uint32_t colour,
                    int size) {
  FT_Face f = face.load();
  if (!f || !text) return x;
  std::lock_guard g(text_lock);
  if (!use_size(f, size)) return x;
  int pen = x;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  // Stops at the right edge, so for text that runs out of the buffer the returned pen is not the
  // full width; text_width gives that.
  while (*p && pen < width) {
    uint32_t cp = next_code_point(&p);
    // A skipped byte or a glyph that fails to load takes no room; next_code_point has already
    // moved p, so the loop still ends.
    if (!cp || ft.load_char(f, cp, kRenderLight) != 0) continue;
    const FT_GlyphSlot slot = f->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    for (unsigned i = 0; i < bm.rows; i++) {
      // bitmap_top counts up from the baseline: with y = 28 and a top of 9, the glyph's first row
      // lands on 19.
      int ty = y + int(i) - slot->bitmap_top;
      if (ty < 0 || ty >= height) continue;
      // The pitch is the distance between rows in bytes and can be larger than the width.
      const unsigned char* src = bm.buffer + ptrdiff_t(i) * bm.pitch;
      for (unsigned j = 0; j < bm.width; j++) {
        int t = src[j], tx = pen + int(j) + slot->bitmap_left;
        // Checked for each pixel, since bitmap_left can be negative and put part of a glyph left
        // of the pen.
        if (t == 0 || tx < 0 || tx >= width) continue;
        uint32_t* px = pixels + size_t(ty) * width + tx;
        *px = blend_toward(*px, colour, t);
      }
    }
    // Advances are in 1/64 pixel; text_width drops the fraction glyph by glyph in the same way, so
    // both agree.
    pen += int(slot->advance.x >> 6);
  }
  return pen;
}

int text_width(const char* text, int size) {
  FT_Face f = face.load();
  if (!f || !text) return 0;
  std::lock_guard g(text_lock);
  if (!use_size(f, size)) return 0;
  int sum = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    uint32_t cp = next_code_point(&p);
    if (cp && ft.load_char(f, cp, kLight) == 0) sum += int(f->glyph->advance.x >> 6);
  }
  return sum;
}

void text_fit(char* out, size_t out_size, const char* text, int room, int size) {
  utf8_copy(out, out_size, text);
  for (size_t n = strlen(out); n > 0 && text_width(out, size) > room;) {
    // Cuts the original text, not `out`, so the dots do not pile up: "Reverb" is tried as
    // "Rever..", then "Reve..". If nothing fits, ".." remains, even when that is wider than the
    // room.
    n = utf8_cut(text, n - 1);
    snprintf(out, out_size, "%.*s..", int(n), text);
  }
}

void text_toggle_b2(uint32_t* pixels, int width, int height, int x_off, int y_off, const char* label, int on) {
  toggle({pixels, width, height, x_off, y_off}, 116, 15, 203, 32, 0, 160, 28, label, on);
}

void text_toggle_box(uint32_t* pixels, int width, int height, int x_off, int y_off, int box_x, const char* label,
                     int on) {
  // Both ends are drawn, so the box is 88 columns wide with its label centred on column 44.
  toggle({pixels, width, height, x_off, y_off}, box_x, 9, box_x + 87, 36, 1, box_x + 44, 27, label, on);
}

void text_toggle_b3(uint32_t* pixels, int width, int height, int x_off, int y_off, const char* label, int on) {
  text_toggle_box(pixels, width, height, x_off, y_off, 223, label, on);
}

void text_knob(uint32_t* pixels, int width, int height, int y_off, int knob, const char* name, const char* value,
               int bipolar, float level, uint32_t colour, uint32_t value_colour) {
  knob_cell(pixels, width, height, y_off, knob, name, value, bipolar, level, colour, value_colour, knobval_show(knob));
}

void text_knob_info(uint32_t* pixels, int width, int height, int y_off, int knob, const char* name, const char* value,
                    int bipolar, float level, uint32_t colour, uint32_t value_colour) {
  // Policy 0: shows both texts when they fit, whatever knobval_show would answer for this knob.
  knob_cell(pixels, width, height, y_off, knob, name, value, bipolar, level, colour, value_colour, 0);
}

int text_knob_fits(const char* name, const char* value) {
  // The two widths may add up to 68 at most: 40 + 28 + 5 = 73 fits, 41 + 28 + 5 does not.
  return text_width(name, kWidgetSize) + text_width(value, kWidgetSize) + 5 < 74;
}

void text_knob_arrow(uint32_t* pixels, int width, int height, int y_off, int knob, uint32_t colour, float indicator) {
  static const uint8_t kArrow[10][7] = {
      {171, 5, 0, 0, 0, 0, 0},          {255, 221, 56, 0, 0, 0, 0},         {255, 255, 255, 126, 0, 0, 0},
      {255, 255, 255, 255, 195, 31, 0}, {255, 255, 255, 255, 255, 246, 82}, {255, 255, 255, 255, 255, 246, 82},
      {255, 255, 255, 255, 195, 31, 0}, {255, 255, 255, 126, 0, 0, 0},      {255, 221, 56, 0, 0, 0, 0},
      {171, 5, 0, 0, 0, 0, 0}};
  if (knob < 0 || knob > 2 || indicator == 0) return;
  float m = std::min(std::fabs(indicator), 1.0f);
  // Colour 0 asks for a grey that follows the strength: 0.5 gives 81 + 92 = 173, or 0xADADAD, and
  // 1 gives white. The multiplication copies the byte into all three channels.
  if (colour == 0) colour = (int(m * 163) + 92) * 0x010101u;
  bool right = indicator > 0;
  // Leaves four free columns on either side: the left arrow ends at x - 5, and the right one
  // starts at x + 78, after the bar's last column x + 73.
  int left = right ? kKnobX[knob] + 78 : kKnobX[knob] - 11;
  const canvas c{pixels, width, height, 0, y_off};
  for (int row = 0; row < 10; row++)
    for (int col = 0; col < 7; col++) {
      // The table holds the right arrow; the left one reads its columns backwards.
      int t = kArrow[row][right ? col : 6 - col];
      uint32_t* px = c.at(left + col, 216 + row);
      if (!px || t == 0) continue;
      uint32_t out = 0;
      // The weights add up to 255, so the sum stays within 255 * 255, and the division is done
      // before the shift into place.
      for (int shift = 0; shift <= 16; shift += 8)
        out |= (((*px >> shift) & 0xFF) * (255 - t) + ((colour >> shift) & 0xFF) * t) / 255 << shift;
      *px = out;
    }
}

void text_knob_focus(uint32_t* pixels, int width, int height, int y_off, int column, uint32_t colour,
                     uint32_t inner_colour) {
  const canvas c{pixels, width, height, 0, y_off};
  // Columns are 106 apart: column 1 spans 110 to 207. The frame has a top and two sides but no
  // bottom, with the inner colour one pixel inside it.
  int l = 106 * column + 4, r = 106 * column + 101;
  c.hline(l, r, 202, colour);
  c.vline(l, 203, 213, colour);
  c.vline(r, 203, 213, colour);
  c.hline(l + 1, r - 1, 203, inner_colour);
  c.vline(l + 1, 204, 213, inner_colour);
  c.vline(r - 1, 204, 213, inner_colour);
}

void text_chevron_left_wide(uint32_t* pixels, int width, int height, int y_off, int x, int top_row, int columns,
                            uint32_t colour) {
  const canvas c{pixels, width, height, 0, y_off};
  // 12 rows, 3 pixels thick; the tip on the two middle rows
  for (int row = 0; row < 12; row++) {
    // Runs 5 to 0 and back to 5. `columns` cuts the right side: at 7, the first and last rows keep
    // two of their three pixels, and a row whose indent is past the cut draws nothing.
    int indent = row < 6 ? 5 - row : row - 6;
    c.hline(x + indent, std::min(x + indent + 2, x + columns - 1), top_row + row, colour);
  }
}

void text_chevron_left(uint32_t* pixels, int width, int height, int y_off, int x, int top_row, uint32_t colour) {
  text_chevron_left_wide(pixels, width, height, y_off, x, top_row, 7, colour);
}
