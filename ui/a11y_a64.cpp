// The stock side of the accessibility text: wraps on the stock text functions and the capture
// on the screen-paint entry. Each wrap records its text and then calls the stock function as
// it was called.
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/utf8.h"
#include "ui/a11y.h"

namespace {

namespace L = stock_layout;

// Set by the first a11y_init before any wrap goes in, because editor_wrap and screen_name add
// offsets to it.
uintptr_t stock_base;
int init_calls;
// A depth, not a flag: label_wrap raises it around the stock call, so a nested call returning
// leaves it above 0 for the outer one. Thread-local, so labels made on another thread meanwhile
// get no decimal point.
thread_local int formatting;  // the stock label formatter runs on this thread

using box_f = void (*)(uintptr_t g, uintptr_t s, float x, float y, float w, float h, int justify);
using box_i = void (*)(uintptr_t g, uintptr_t s, int x, int y, int w, int h, int justify);
using box_packed = void (*)(uintptr_t g, uintptr_t s, uint64_t xy, uint64_t wh, int justify, int lines, float scale);
using line_fn = void (*)(uintptr_t g, uintptr_t s, int x, int y, int flags);
using multi_fn = void (*)(uintptr_t g, uintptr_t s, int x, int y, int width, int flags, float leading);
using label_fn = void (*)(uintptr_t key, uintptr_t label, float scale);
using ldraw_fn = void (*)(uintptr_t key, uintptr_t g, float x, float y, float w, float h);
using format_fn = void (*)(uintptr_t label, uintptr_t key, uintptr_t text);
using editor_fn = void (*)(uintptr_t editor, uintptr_t g);

// What stock_wrap returned for each wrapped function; the wraps call the stock code through these.
// A null member means that hook is off, which a11y_init logs.
struct stock_calls {
  box_f text;
  box_i fit;
  box_packed fitr;
  line_fn line;
  multi_fn multi;
  label_fn create, balanced;
  ldraw_fn ldraw;
  format_fn label;
  editor_fn editor;
} stock;

// A stock string's text, cleaned of nothing yet; "" when it cannot be read.
void read_string(uintptr_t s, char (&out)[96]) {
  out[0] = 0;
  uint64_t data = s ? peek_ptr(s + L::string_data) : 0;
  uint64_t len = s ? peek_ptr(s + L::string_size) : 0;
  if (!data) return;
  // one byte more than fits, so a cut can tell whether it splits a character
  char read[sizeof out + 1];
  size_t n = len < sizeof out ? size_t(len) : sizeof out;
  // A failed read drops the whole text, so no half-filled buffer reaches utf8_copy.
  if (peek_bytes(read, data, n) != 0) n = 0;
  read[n] = 0;
  utf8_copy(out, sizeof out, read);
}

// Asks the object itself through its vtable slot whether a box is visible. An unreadable object or
// vtable counts as not visible. Used by record and also handed to a11y_paint_begin as its
// callback.
int visible(uintptr_t object, int x, int y, int w, int h) {
  uintptr_t vt = object ? peek_ptr(object) : 0;
  uintptr_t fn = vt ? peek_ptr(vt + L::component_visible_slot) : 0;
  if (!fn) return 0;
  return int(reinterpret_cast<uint32_t (*)(uintptr_t, int, int, int, int)>(fn)(object, x, y, w, h));
}

// A stock text drawn into the current paint pass, its box in the graphics' coordinates.
void record(uintptr_t g, const char* text, int x, int y, int w, int h, int cursor = -1, char under = 0) {
  // An empty text is dropped unless it comes with a cursor: an empty editor must still show where
  // typing goes.
  if (!a11y_running() || !g || (!text[0] && cursor < 0)) return;
  uintptr_t object = a11y_paint_object();
  // Only text drawn straight into the object being painted counts; another graphics target is left
  // out. The box is tested before the transform, in the coordinates the draw used. Only bit 0 of
  // the answer is used, since a bool result does not define the upper bits of the register.
  if (!object || peek_ptr(g + L::graphics_target) != object || !(visible(object, x, y, w, h) & 1)) return;
  a11y_transform t;
  if (peek_bytes(&t, g + L::graphics_transform, sizeof t) != 0) return;
  int box[4] = {x, y, w, h};
  // A rotated or sheared draw has no upright screen box, so its text is not recorded.
  if (a11y_apply_transform(t, box)) a11y_add_stock(box[0], box[1], box[2], box[3], text, cursor, under);
}

// Checks a11y_running before record does, so that the string is not read on each draw while the
// model is off.
void record_string(uintptr_t g, uintptr_t s, int x, int y, int w, int h) {
  if (!a11y_running() || !g) return;
  char text[96];
  read_string(s, text);
  record(g, text, x, y, w, h);
}

// A one-line text at a pen position and baseline: 8 px a character, aligned by the flags.
void record_line(uintptr_t g, uintptr_t s, int x, int y, int width, int flags) {
  if (!a11y_running() || !g) return;
  char text[96];
  read_string(s, text);
  // Without a width the box is a guess, capped at 64 characters (512 px). Flag 2 puts the pen at
  // the right end, flag 4 at the middle: 10 characters at x = 100 with flag 4 give width 80 and x
  // = 60. A given width leaves x as it is.
  if (width <= 0) {
    int chars = utf8_chars(text);
    width = 8 * (chars < 64 ? chars : 64);
    if (flags & 2)
      x -= width;
    else if (flags & 4)
      x -= width / 2;
  }
  // y is the baseline, so the box starts 14 px above it and ends 4 px below: baseline 100 covers
  // 86 to 104.
  record(g, text, x, y - 14, width < 1 ? 1 : width, 18);
}

// Only the recorded box is cut to whole pixels; the stock call gets the floats untouched.
void text_wrap(uintptr_t g, uintptr_t s, float x, float y, float w, float h, int justify) {
  record_string(g, s, int(x), int(y), int(w), int(h));
  stock.text(g, s, x, y, w, h, justify);
}

void fit_wrap(uintptr_t g, uintptr_t s, int x, int y, int w, int h, int justify) {
  record_string(g, s, x, y, w, h);
  stock.fit(g, s, x, y, w, h, justify);
}

void fitr_wrap(uintptr_t g, uintptr_t s, uint64_t xy, uint64_t wh, int justify, int lines, float scale) {
  // Each 64-bit argument carries two 32-bit ints, the first in the low half: xy =
  // 0x0000002000000010 is x = 16, y = 32. The casts keep negative positions negative.
  record_string(g, s, int32_t(xy), int32_t(xy >> 32), int32_t(wh), int32_t(wh >> 32));
  stock.fitr(g, s, xy, wh, justify, lines, scale);
}

void line_wrap(uintptr_t g, uintptr_t s, int x, int y, int flags) {
  record_line(g, s, x, y, 0, flags);
  stock.line(g, s, x, y, flags);
}

void multi_wrap(uintptr_t g, uintptr_t s, int x, int y, int width, int flags, float leading) {
  record_line(g, s, x, y, width, flags);
  stock.multi(g, s, x, y, width, flags, leading);
}

// The label's text under its key; a decimal label laid out by the formatter gets its point.
void store_label(uintptr_t key, uintptr_t label) {
  if (!a11y_running() || !label) return;
  char text[96];
  read_string(label + L::label_text, text);
  size_t len = strlen(text);
  if (formatting > 0 && peek_u32(label + L::label_kind, 0) == 2) {
    uintptr_t format = peek_ptr(label + L::label_format);
    uint32_t d = format ? peek_u32(format + L::format_decimal, 0) : 0;
    // The point goes in only strictly inside the text. With "1234" and d = 2 the move shifts "34"
    // and its terminator one place right, giving "12.34". The limit of 94 leaves room in the 96
    // bytes for the point and the terminator.
    if (d > 0 && d < len && len <= 94) {
      memmove(text + d + 1, text + d, len - d + 1);
      text[d] = '.';
    }
  }
  a11y_label_store(key, text);
}

// The text is filed under the label's key here, because ldraw_wrap later gets only the key and
// looks the text up by it.
void create_wrap(uintptr_t key, uintptr_t label, float scale) {
  store_label(key, label);
  stock.create(key, label, scale);
}

void balanced_wrap(uintptr_t key, uintptr_t label, float scale) {
  store_label(key, label);
  stock.balanced(key, label, scale);
}

void ldraw_wrap(uintptr_t key, uintptr_t g, float x, float y, float w, float h) {
  char text[96];
  // A label whose key was never stored is still drawn, just not recorded.
  if (a11y_running() && a11y_label_text(key, text, sizeof text)) record(g, text, int(x), int(y), int(w), int(h));
  stock.ldraw(key, g, x, y, w, h);
}

// Labels that the stock formatter creates or balances on this thread during the call reach
// store_label with formatting above 0, which allows the decimal point.
void label_wrap(uintptr_t label, uintptr_t key, uintptr_t text) {
  formatting++;
  stock.label(label, key, text);
  formatting--;
}

void editor_wrap(uintptr_t editor, uintptr_t g) {
  // The field offsets below hold for this class, so an editor with any other vtable, a derived
  // class included, is passed on unread.
  if (a11y_running() && editor && peek_ptr(editor) == stock_vtable(stock_base, VT_TextEditor)) {
    char text[96];
    read_string(editor + L::editor_text, text);
    int cursor = int(peek_u32(editor + L::editor_cursor, 0));
    // Clamped because record takes a negative cursor to mean that there is none.
    if (cursor < 0) cursor = 0;
    // The byte at the cursor, or a space when the cursor stands at or past the end of the text.
    char under = size_t(cursor) < strlen(text) ? text[cursor] : ' ';
    int w = int(peek_u32(editor + L::component_w, 0)), h = int(peek_u32(editor + L::component_h, 0));
    // The box starts at 0, 0 because the editor paints in its own coordinates; record moves it to
    // screen pixels with the graphics transform.
    record(g, text, 0, 0, w, h, cursor, under);
  }
  stock.editor(editor, g);
}

// The name of the screen the user sees.
void screen_name(char* out, size_t size) {
  out[0] = 0;
  if (context_knob_fx_active()) {
    snprintf(out, size, "Knob FX");
    return;
  }
  if (context_question_active()) {
    snprintf(out, size, "Question");
    return;
  }
  uintptr_t vt_off = context_visible_screen_vt(0);
  if (!vt_off) return;
  // In the Itanium C++ ABI the type information pointer sits 8 bytes before the address an
  // object's vtable pointer holds, and the type_info keeps its name pointer at offset 8.
  uintptr_t type_info = peek_ptr(stock_base + vt_off - 8);
  uintptr_t name_at = type_info ? peek_ptr(type_info + 8) : 0;
  char type_name[128] = "";
  if (!name_at) return;
  // the name may end close to the end of its mapping: read what can be read
  for (size_t i = 0; i < sizeof type_name - 1; i++) {
    if (peek_bytes(&type_name[i], name_at + i, 1) != 0 || !type_name[i]) break;
  }
  type_name[sizeof type_name - 1] = 0;
  a11y_screen_name(type_name, a11y_up().browse_is_load.call_or(0), out, size);
}

// Runs at the screen-paint entry. Name and browser text are gathered first, then a11y_paint_begin
// opens the pass that the text wraps record into. The browser text starts empty and stays so when
// no report is written.
int paint_capture(uintptr_t object) {
  char name[64], browser[512] = "";
  screen_name(name, sizeof name);
  a11y_up().browse_a11y.call(browser, int(sizeof browser));
  a11y_paint_begin(object, visible, name, browser);
  return 0;
}

}  // namespace

a11y_upper& a11y_up() {
  static a11y_upper up;
  return up;
}

void a11y_init(uintptr_t base) {
  // Only the first call installs; a second pass would wrap functions that are wrapped already.
  if (++init_calls != 1) return;
  stock_base = base;
  stock.text = stock_wrap(base, SYM_stock_draw_text, text_wrap, "a11y_text");
  stock.fit = stock_wrap(base, SYM_stock_draw_text_fit, fit_wrap, "a11y_fit");
  stock.fitr = stock_wrap(base, SYM_stock_draw_fitted_text, fitr_wrap, "a11y_fitr");
  stock.line = stock_wrap(base, SYM_stock_draw_single_line, line_wrap, "a11y_line");
  stock.multi = stock_wrap(base, SYM_stock_draw_multi_line, multi_wrap, "a11y_multi");
  stock.create = stock_wrap(base, SYM_stock_label_create, create_wrap, "a11y_create");
  stock.balanced = stock_wrap(base, SYM_stock_label_balanced, balanced_wrap, "a11y_balanced");
  stock.ldraw = stock_wrap(base, SYM_stock_label_draw, ldraw_wrap, "a11y_ldraw");
  stock.label = stock_wrap(base, SYM_stock_label_format, label_wrap, "a11y_label");
  stock.editor = stock_wrap(base, SYM_stock_editor_paint, editor_wrap, "a11y_editor");
  bool all = stock.text && stock.fit && stock.fitr && stock.line && stock.multi && stock.create && stock.balanced &&
             stock.ldraw && stock.label && stock.editor;
  if (!all) bkn_log("a11y: a text hook is off, some text is missing\n");
  // The capture goes in last, and only its success turns the model on. Until then the wraps check
  // a11y_running, record nothing and just call the stock functions. A missing text hook costs only
  // its own texts.
  if (install_capture(stock_addr(base, SYM_stock_screen_paint), reinterpret_cast<const void*>(paint_capture),
                      "a11y_paint") == 0)
    a11y_run();
}
