// The labels' hooks on the stock: the Sample screen's pad label text, its widened box and the
// narrower name field beside it, what the stock label paint draws into those two and into the
// Main screen's sequence label, and the redraw after a pick.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/bklog.h"
#include "core/builds/build.h"
#include "core/builds/layout.h"
#include "core/context.h"
#include "core/patch.h"
#include "core/peek.h"
#include "core/utf8.h"
#include "tracks/trksel/trksel.h"
#include "tracks/trksel/trksel_state.h"

namespace {

namespace L = stock_layout;
constexpr int kWiden = 36;          // px the label takes from the name field
constexpr float kNameScale = 0.75f;  // the sequence name after the Main screen's label
constexpr uint32_t kNameGrey = 0xa6a6a6, kRed = 0xffff0000, kAlpha = 0xff000000;
constexpr int kMaxWords = 8;

// Filled in by trksel_label_init. label_build is the last entry set there, and
// trksel_redraw_labels tests it before it uses the table.
struct label_stock {
  void (*string_make)(void* s, const char* text);
  void (*string_free)(void* s);
  void (*draw)(uintptr_t g, uintptr_t s, uint64_t xy, uint64_t wh, int justify, int lines, float min_scale);
  float (*text_width)(uintptr_t font, uintptr_t s, float scale);
  uint32_t (*theme_colour)(uintptr_t component, int id);
  void (*set_colour)(uintptr_t g, uint32_t argb);
  void (*save)(uintptr_t g);
  void (*scale)(uintptr_t g, float scale);
  void (*restore)(uintptr_t g);
  void (*set_bounds)(uintptr_t component, uint64_t position, uint64_t size);
  void (*repaint)(uintptr_t component);
  void (*label_build)(uintptr_t screen, int pad);
} stock;

uint64_t paint_component;  // x19 at the label paint's text call: the label being painted

// A stock string made from a text for one call.
struct stock_text {
  // The stock string is built in place in these bytes and freed by the destructor, so addr() holds
  // only while this object lives. Callers keep it in a local until their draw or measure call has
  // returned.
  alignas(8) unsigned char bytes[L::stock_string_size];
  explicit stock_text(const char* text) { stock.string_make(bytes, text); }
  ~stock_text() { stock.string_free(bytes); }
  uintptr_t addr() const { return uintptr_t(bytes); }
};

// Two 32-bit values travel in one 64-bit word, x or width in the low half and y or height in the
// high half. The low value goes through uint32_t so that a negative one does not spill its sign
// into the high half: pack(-1, 2) is 0x00000002ffffffff, from which low_of gives -1 and high_of
// gives 2.
uint64_t pack(int low, int high) { return uint64_t(uint32_t(high)) << 32 | uint32_t(low); }
int low_of(uint64_t v) { return int32_t(uint32_t(v)); }
int high_of(uint64_t v) { return int32_t(uint32_t(v >> 32)); }

// Gives 0 without a Sample screen object. label_paint has ruled out a zero label before it
// compares, so a missing screen matches nothing.
uintptr_t sample_component(size_t field) {
  uintptr_t smode = context_smode_object();
  return smode ? peek_ptr(smode + field) : 0;
}

uintptr_t main_seq_label() {
  uintptr_t main = context_screen_object(this_build.vt[VT_MainScreen]);
  return main ? peek_ptr(main + L::main_seq_label) : 0;
}

// The graphics' typeface and the scale of its size against the normal one; 0 without a font.
uintptr_t font_of(uintptr_t g, float* size_scale) {
  *size_scale = float(int32_t(peek_u32(g + L::graphics_font_size, 0))) / L::font_normal_size;
  // A size that reads as 0 or less counts as no font, so callers need to test only the returned
  // pointer.
  return *size_scale > 0 ? peek_ptr(g + L::graphics_font) : 0;
}

// ---- the name field ----

void paint_name(uintptr_t g, uintptr_t s, uint64_t xy, uint64_t wh, int justify, int lines, float min_scale) {
  char name[128], cut[128];
  trksel_name_text(name, sizeof name);
  // An empty name means there is nothing of ours to show, and the stock's own text is drawn
  // unchanged.
  if (!name[0]) return stock.draw(g, s, xy, wh, justify, lines, min_scale);
  const char* shown = name;
  float size_scale;
  uintptr_t font = font_of(g, &size_scale);
  // Only a single-line field is cut to fit. With more lines, or without a font to measure with,
  // the whole name goes to the stock draw.
  if (lines == 1 && font) {
    // The lambda captures nothing; the font reaches it through the user pointer.
    auto width = [](const char* t, void* f) {
      stock_text text(t);
      return stock.text_width(uintptr_t(f), text.addr(), 1.0f);
    };
    if (trksel_fit_measured(name, width, reinterpret_cast<void*>(font), float(low_of(wh)), min_scale, cut, sizeof cut))
      shown = cut;
  }
  stock_text text(shown);
  stock.draw(g, text.addr(), xy, wh, justify, lines, min_scale);
}

// ---- the Main screen's sequence label: the sequence's own name after it, smaller and grey ----

void paint_sequence_name(uintptr_t label, uintptr_t g, uintptr_t s, uint64_t xy, uint64_t wh, int justify) {
  const trksel_stock& calls = trksel_stock_calls();
  char name[64] = "", drawn[96];
  int current = calls.current_sequence ? calls.current_sequence() : -1;
  if (current < 0 || !calls.sequence_name || !calls.sequence_name(current, name, sizeof name) || !name[0]) return;
  peek_string(s, drawn, sizeof drawn);
  // A label that already reads as the sequence's name would only show it twice.
  if (!strcmp(name, drawn)) return;
  if (justify != 0) {
    if (trksel_debug()) bkn_log("trksel: SEQ label justification 0x%x, not left: no name\n", unsigned(justify));
    return;
  }
  float size_scale;
  uintptr_t font = font_of(g, &size_scale);
  int chars = utf8_chars(drawn);
  if (!font || !chars) return;
  float width = stock.text_width(font, s, size_scale);
  // The name starts one average character after the label's text. Six characters 60 px wide give
  // 60 + 10, so w is 70; rounding up keeps the name from touching the text.
  int w = int(std::ceil(width + width / float(chars)));
  int x = low_of(xy), y = high_of(xy), box_w = low_of(wh), box_h = high_of(wh);
  // The label's text and the gap fill the box, leaving no room for a name.
  if (w >= box_w) return;
  // Coordinates are divided by the scale because the graphics multiply them by it again: an x of
  // 90 is passed as 120, and 120 * 0.75 lands on 90.
  auto scaled = [](int v) { return int(std::lround(float(v) / kNameScale)); };
  stock_text text(name);
  stock.save(g);
  stock.scale(g, kNameScale);
  // The grey takes its alpha from the theme's text colour, so the name is as opaque as the label:
  // a theme colour of 0x80ffffff gives 0x80a6a6a6.
  stock.set_colour(g, kNameGrey | (stock.theme_colour(label, L::theme_text_colour) & kAlpha));
  stock.draw(g, text.addr(), pack(scaled(x + w), scaled(y)), pack(scaled(box_w - w), scaled(box_h)), justify, 1, 1.0f);
  stock.restore(g);
}

// ---- the pad label while a pick shows in it: word by word, the picked parts red ----

bool label_picking() { return trksel_held() || trksel_state.sample_held.load() || trksel_seq_part_active(); }

// Each word gets its own draw call because a call paints in one colour. A word's place is worked
// out from its byte offset, not measured, so the text is spread evenly over its total width.
void paint_words(uintptr_t label, uintptr_t g, uintptr_t s, uint64_t xy, uint64_t wh, int justify, int lines,
                 float min_scale) {
  char text[96];
  float size_scale;
  uintptr_t font = font_of(g, &size_scale);
  size_t bytes = peek_string(s, text, sizeof text);
  float width = font && bytes ? stock.text_width(font, s, size_scale) : 0;
  // Without a font, text or width there is nothing to place words by, and the stock draws the
  // label whole.
  if (width <= 0) return stock.draw(g, s, xy, wh, justify, lines, min_scale);
  int x = low_of(xy), y = high_of(xy), box_w = low_of(wh), box_h = high_of(wh);
  // Text wider than the box is shrunk to fit, and narrower text is never enlarged. A width of 200
  // over 10 bytes in a box of 150 gives a scale of 0.75 and 15 px per byte, so a word at offset 4
  // starts 60 px into the box.
  float scale = std::min(1.0f, float(box_w) / width), per_byte = width * scale / float(bytes);
  trksel_word words[kMaxWords];
  int n = trksel_label_words(text, words, kMaxWords);
  uint32_t theme = stock.theme_colour(label, L::theme_text_colour);
  stock.save(g);
  if (scale < 1) stock.scale(g, scale);
  auto scaled = [scale](float v) { return int(std::lround(v / scale)); };
  for (int i = 0; i < n; i++) {
    char word[16];
    memcpy(word, text + words[i].offset, size_t(words[i].length));
    word[words[i].length] = 0;
    float at = float(x) + per_byte * float(words[i].offset);
    stock_text w(word);
    stock.set_colour(g, words[i].red ? kRed : theme);
    // The word's box runs from its start to the label's right edge, left-justified. The minimum
    // scale is 1 because the graphics are already scaled to fit, and a word shrunk on its own
    // would not match its neighbours.
    stock.draw(g, w.addr(), pack(scaled(at), scaled(float(y))), pack(scaled(float(x + box_w) - at), scaled(float(box_h))),
               0, 1, 1.0f);
  }
  stock.set_colour(g, theme);
  stock.restore(g);
}

// The redirect of the label paint's text call: which label it is decides what it draws.
void label_paint(uintptr_t g, uintptr_t s, uint64_t xy, uint64_t wh, int justify, int lines, float min_scale) {
  // The install in trksel_label_init has the redirect save the component register here before each
  // call. It is the only way to tell the labels apart, as the text call itself is not given the
  // component.
  uintptr_t label = paint_component;
  if (!label) return stock.draw(g, s, xy, wh, justify, lines, min_scale);
  // The components are looked up at each paint and not cached, so a rebuilt screen cannot leave a
  // stale pointer to compare with.
  if (label == sample_component(L::smode_name)) return paint_name(g, s, xy, wh, justify, lines, min_scale);
  if (label == sample_component(L::smode_label) && label_picking())
    return paint_words(label, g, s, xy, wh, justify, lines, min_scale);
  // The stock text goes first; the sequence name is an addition placed to the right of it.
  stock.draw(g, s, xy, wh, justify, lines, min_scale);
  if (label == main_seq_label()) paint_sequence_name(label, g, s, xy, wh, justify);
}

// ---- the label's text and the boxes ----

void (*label_string_make)(void* s, const char* text);

// Stands in for the stock's label text function and has to build a stock string in out, as the
// caller expects.
void label_text(void* out, int pad) {
  char text[24];
  trksel_label_for(pad, text, sizeof text);
  label_string_make(out, text);
}

// The label grows to the right only. name_bounds gives up the same kWiden pixels, so the two have
// to change together.
void label_bounds(uintptr_t component, uint64_t position, uint64_t size) {
  stock.set_bounds(component, position, pack(low_of(size) + kWiden, high_of(size)));
}

// The left edge moves right and the width shrinks by the same amount, which keeps the right edge
// in place: x 100 and width 200 become 136 and 164, both ending at 300. A field narrower than
// kWiden gets width 0, not a negative one.
void name_bounds(uintptr_t component, uint64_t position, uint64_t size) {
  stock.set_bounds(component, pack(low_of(position) + kWiden, high_of(position)),
                   pack(std::max(0, low_of(size) - kWiden), high_of(size)));
}

}  // namespace

void trksel_redraw_labels() {
  uintptr_t smode = context_smode_object();
  if (!smode || !stock.label_build) return;
  uintptr_t label = peek_ptr(smode + L::smode_label), name = peek_ptr(smode + L::smode_name);
  if (label) stock.repaint(label);
  if (name) stock.repaint(name);
  if (trksel_debug()) {
    char text[128];
    trksel_name_text(text, sizeof text);
    bkn_log("trksel: name field: %s\n", text[0] ? text : "(stock)");
  }
  int pad = trksel_label_pad();
  // The text is rebuilt only for a valid pad and while Sample mode is active; otherwise the
  // repaints above are all that happens.
  if (pad >= 0 && context_sample_mode_active()) stock.label_build(smode, pad);
}

void trksel_label_init(uintptr_t base) {
  stock.string_make = stock_fn<decltype(stock.string_make)>(base, SYM_stock_string_make);
  stock.string_free = stock_fn<decltype(stock.string_free)>(base, SYM_stock_string_free);
  stock.draw = stock_fn<decltype(stock.draw)>(base, SYM_stock_draw_fitted_text);
  stock.text_width = stock_fn<decltype(stock.text_width)>(base, SYM_stock_text_width);
  stock.theme_colour = stock_fn<decltype(stock.theme_colour)>(base, SYM_stock_theme_colour);
  stock.set_colour = stock_fn<decltype(stock.set_colour)>(base, SYM_stock_set_colour);
  stock.save = stock_fn<decltype(stock.save)>(base, SYM_stock_graphics_save);
  stock.scale = stock_fn<decltype(stock.scale)>(base, SYM_stock_graphics_scale);
  stock.restore = stock_fn<decltype(stock.restore)>(base, SYM_stock_graphics_restore);
  stock.set_bounds = stock_fn<decltype(stock.set_bounds)>(base, SYM_stock_set_bounds);
  stock.repaint = stock_fn<decltype(stock.repaint)>(base, SYM_stock_component_repaint);
  stock.label_build = stock_fn<decltype(stock.label_build)>(base, SYM_stock_sample_label_build);
  label_string_make = stock.string_make;
  // The redirects go in after the stock table is filled, because a hook may run as soon as its
  // call site is changed and it calls through that table.
  install_call_redirect(base + this_build.call[CALL_trksel_label].site, stock_addr(base, SYM_stock_sample_label),
                        reinterpret_cast<const void*>(label_text), "trksel_label");
  install_call_redirect_reg(base + this_build.call[CALL_trksel_paint].site, stock_addr(base, SYM_stock_draw_fitted_text),
                            reinterpret_cast<const void*>(label_paint), &paint_component, L::label_paint_component_reg,
                            "trksel_paint");
}

// Both hooks call stock.set_bounds, which trksel_label_init looks up, so that has to run before
// the stock lays out these boxes.
void trksel_bounds_init(uintptr_t base) {
  install_call_redirect(base + this_build.call[CALL_trksel_lbounds].site, stock_addr(base, SYM_stock_set_bounds),
                        reinterpret_cast<const void*>(label_bounds), "trksel_lbounds");
  install_call_redirect(base + this_build.call[CALL_trksel_nbounds].site, stock_addr(base, SYM_stock_set_bounds),
                        reinterpret_cast<const void*>(name_bounds), "trksel_nbounds");
}
