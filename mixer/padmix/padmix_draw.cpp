// Pad Mix's pixels: the strip's top bar, body and knob row, and the labels over the stock
// effect screens. Buffers are the regions' own; coordinates below are screen pixels.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/utf8.h"
#include "mixer/fxfilter.h"
#include "mixer/knobfx/knobfx.h"
#include "mixer/padmix/padmix.h"
#include "mixer/padmix/padmix_screen.h"
#include "mixer/padmix/padmix_state.h"
#include "mixer/padmix/padmix_texts.h"
#include "ui/text.h"

namespace {

constexpr uint32_t kWhite = 0xffffff, kBlack = 0x000000, kGrey = 0x808080, kDark = 0x45454d, kBlue = 0x36b2ff,
                   kRed = 0xd31145, kHighlight = 0x2e2e33, kEdge = 0x17171a, kLine = 0xa6a6a6;
constexpr int kBarSize = 704, kRowSize = 679;

// A buffer showing the screen rectangle from (ox, oy).
struct canvas {
  uint32_t* px;
  int w, h, ox, oy;
  void fill(int x0, int y0, int x1, int y1, uint32_t c) const {  // inclusive
    for (int y = y0; y <= y1; y++)
      for (int x = x0; x <= x1; x++) put(x, y, c);
  }
  void put(int x, int y, uint32_t c) const {
    int bx = x - ox, by = y - oy;
    if (bx >= 0 && bx < w && by >= 0 && by < h) px[by * w + bx] = c;
  }
  void text(int x, int y, const char* t, uint32_t c, int size) const { text_draw(px, w, h, x - ox, y - oy, t, c, size); }
  void centred(int cx, int y, const char* t, uint32_t c, int size) const {
    text(cx - text_width(t, size) / 2, y, t, c, size);
  }
  void clear() const { memset(px, 0, sizeof(uint32_t) * size_t(w) * size_t(h)); }
};

void highlight(const canvas& c, int top) {
  c.fill(4, top, 295, top + 25, kHighlight);
  c.fill(4, top, 4, top + 25, kEdge);
  c.fill(295, top, 295, top + 25, kEdge);
}

// The level marks under a label: the shown one white and 13 px wide, the others dark and 7 px.
void marks(const canvas& c, int x, int count, int shown) {
  for (int i = 0; i < count; i++) {
    int w = i == shown ? 13 : 7;
    c.fill(x, 33, x + w - 1, 35, i == shown ? kWhite : kDark);
    x += w + 4;
  }
}

// The slot behind the focused row: rows 0..2 of the Input level are its slots 1..3.
const padmix_slot_view* row_slot(const padmix_view& v, int row) {
  int rows = v.level == PM_INPUT ? 3 : v.slot_count;
  if (row < 0 || row >= rows || row >= v.slot_count || row >= 4) return nullptr;
  return &v.slots[row];
}

void b3_label(const canvas& c, const padmix_view& v, const padmix_draw_in& in) {
  const char* label = nullptr;
  uint32_t colour = kBlue;
  const padmix_slot_view* slot = row_slot(v, in.row);
  if (!in.shift) {
    if (slot) label = slot->present ? "Edit" : "Insert";
    else if (in.row == 4 && v.eq_row == 1 && v.level == PM_PAD) label = "Edit";
  } else if (slot && slot->present) {
    colour = kRed;
    label = "Delete";
    if (v.level == PM_MASTER && (in.row == in.knobfx_slot || (knobfx_perf_of(slot->uid) != 0)))
      label = "Remove";
  }
  if (label) c.centred(265, 23, label, colour, kBarSize);
}

void knob(uint32_t* px, int k, const char* name, const char* value, float level, float arrow) {
  text_knob(px, 320, 40, 200, k, name, value, 0, level, kWhite, kGrey);
  text_knob_arrow(px, 320, 40, 200, k, 0, arrow);
}

}  // namespace

// ---- texts ----

void padmix_vol_text(float gain, char* out, size_t n) {
  if (!n) return;
  out[0] = 0;
  if (gain < 0 || std::isnan(gain)) return;
  if (gain == 0) snprintf(out, n, "-inf");
  else snprintf(out, n, "%+.1f", 20.0 * std::log10(double(gain)));
}

void padmix_out_text(const char* name, char* out, size_t n) {
  if (name && !strncmp(name, "Track", 5)) snprintf(out, n, "Trk%s", name + 5);
  else utf8_copy(out, n, name ? name : "");
}

void padmix_group_text(int group, char* out, size_t n) {
  if (group == 0) snprintf(out, n, "-");
  else snprintf(out, n, "%d", group);
}

void padmix_title_cut(const char* title, int room, int size, char* out, size_t n) {
  utf8_copy(out, n, title);
  size_t len = strlen(out);
  while (len && text_width(out, size) >= room) {
    do len--;
    while (len && utf8_continuation(out[len]));
    out[len] = 0;
  }
  while (len && out[len - 1] == ' ') out[--len] = 0;
}

void padmix_hidden_lines(const char* text, int room, int size, char* first, char* second, size_t n) {
  utf8_copy(first, n, text);
  second[0] = 0;
  const char* rest = nullptr;
  while (text_width(first, size) > room) {
    char* cut = nullptr;
    for (char* p = strstr(first, ", "); p; p = strstr(p + 1, ", ")) cut = p;
    if (!cut) break;
    *cut = 0;
    rest = text + (cut - first) + 2;
  }
  if (rest) utf8_copy(second, n, rest);
}

void padmix_a11y_title(int level, int shown, char* out, size_t n) {
  if (!shown || level == PM_CHMIXER || level == PM_PADMIXER) snprintf(out, n, "%s", "");
  else if (level == PM_INPUT) snprintf(out, n, "Input FX");
  else snprintf(out, n, "Pad FX, %s", padmix_level_name(level));
}

// ---- the strip ----

void padmix_draw_back(uint32_t* px, int width, int height, int x_off, int y_off) {
  canvas c{px, width, height, x_off, y_off};
  constexpr int kArrowX = 14, kArrowTop = 17, kArrowColumns = 8;  // x 14 to 21, rows 17 to 28
  text_chevron_left_wide(px, width, height, y_off, kArrowX - x_off, kArrowTop, kArrowColumns, kWhite);
  c.text(44, 27, "Back", kWhite, kBarSize);
}

void padmix_draw_top(uint32_t* px, const padmix_view& v, const padmix_draw_in& in) {
  canvas c{px, 320, 31, 0, 9};
  c.clear();
  if (v.level == PM_INPUT) {
    padmix_draw_back(px, 320, 31, 0, 9);
    bool on = v.inputs_on > 0;
    if (on) {
      c.fill(116, 9, 203, 28, kWhite);
    } else {
      c.fill(116, 9, 203, 9, kWhite), c.fill(116, 28, 203, 28, kWhite);
      c.fill(116, 9, 116, 28, kWhite), c.fill(203, 9, 203, 28, kWhite);
    }
    c.centred(160, 23, "Input FX", on ? kBlack : kWhite, kBarSize);
    b3_label(c, v, in);
    return;
  }
  if (in.shift && v.level <= PM_SUBMIX) {
    c.centred(54, 23, "Rename", kWhite, kBarSize);
  } else {
    char title[48];
    padmix_title_cut(v.title[0] ? v.title : padmix_level_name(v.level), 80, kBarSize, title, sizeof title);
    c.fill(10, 9, 97, 28, kWhite);
    c.centred(54, 23, title, kBlack, kBarSize);
    for (int x = 10; x <= 96; x += 2) c.put(x, 29, kLine);
  }
  marks(c, 31, 4, v.level);
  c.centred(160, 23, "Ch. Mixer", kWhite, kBarSize);
  b3_label(c, v, in);
}

void padmix_draw_body(uint32_t* px, const padmix_view& v, const padmix_draw_in& in) {
  canvas c{px, 320, 160, 0, 40};
  c.clear();
  int rows = v.slot_count < 4 ? v.slot_count : 4;
  for (int i = 0; i < rows && i >= 0; i++) {
    int top = 50 + 26 * i, base = 67 + 26 * i;
    if (in.row == i) highlight(c, top);
    char number[4];
    snprintf(number, sizeof number, "%d", i + 1);
    c.text(16, base, number, kGrey, kRowSize);
    const padmix_slot_view& s = v.slots[i];
    if (!s.present) {
      c.text(52, base, "Empty", kDark, kRowSize);
      continue;
    }
    c.text(52, base, s.name, kWhite, kRowSize);  // the record's name holds the Knob FX prefix already
    int sy = 57 + 26 * i;
    uint32_t inside = in.row == i ? kHighlight : 0;
    c.fill(280, sy, 290, sy + 10, kWhite);
    if (!s.enabled) c.fill(281, sy + 1, 289, sy + 9, inside);
  }
  if (v.eq_row == 1 && v.level == PM_PAD) {
    if (in.row == 4) highlight(c, 154);
    fxfilter_icon(px, 320, 160, 0, 40, 3, 4, 154, kWhite);
    c.text(52, 171, "EQ", kWhite, kRowSize);
  }
  if (v.level == PM_MASTER && v.hidden[0]) {
    char first[96], second[96];
    padmix_hidden_lines(v.hidden, 288, kRowSize, first, second, sizeof first);
    c.text(16, 171, first, kGrey, kRowSize);
    if (second[0]) c.text(16, 187, second, kGrey, kRowSize);
  }
}

void padmix_draw_knobs(uint32_t* px, const padmix_view& v, const padmix_draw_in& in) {
  memset(px, 0, sizeof(uint32_t) * 320 * 40);
  char value[24];
  padmix_vol_text(v.gain, value, sizeof value);
  knob(px, 0, "Vol", value, v.volume >= 0 ? v.volume : -1.0f, in.arrows[0]);
  if (v.level == PM_INPUT) return;
  if (v.group >= 0 && v.group_count > 0 && v.level <= PM_SUBMIX) {
    static constexpr const char* kGroupNames[] = {"Pad Grp", "Trk Grp", "Sub Grp"};
    padmix_group_text(v.group, value, sizeof value);
    knob(px, 1, kGroupNames[v.level], value, float(v.group) / float(v.group_count), in.arrows[1]);
  }
  if (in.shift && v.level == PM_TRACK && v.midi_channel >= 0) {
    float fill = padmix_midich_text(v.midi_channel, value, sizeof value);
    knob(px, 2, "MIDI", value, fill, in.arrows[2]);
    return;
  }
  char name[sizeof v.out_name + 1];
  memcpy(name, v.out_name, sizeof v.out_name);
  name[sizeof v.out_name] = 0;
  padmix_out_text(name, value, sizeof value);
  knob(px, 2, "Out", value, v.out_zone, in.arrows[2]);
}

// ---- labels over the stock effect screens ----

void padmix_draw_b2_label(uint32_t* px, const padmix_draw_in& in) {
  canvas c{px, 107, 28, 106, 9};
  c.clear();
  if (in.fx_state == 1 || in.fx_state == 2) {
    c.fill(116, 9, 203, 28, kWhite);
    c.fill(116, 29, 203, 29, kLine);
    c.centred(160, 23, in.fx_state == 1 ? "Flex Beat" : "Pad FX", kBlack, kBarSize);
    marks(c, 148, 2, in.fx_state - 1);
  } else if (in.fx_state == 3) {
    c.centred(160, 23, in.cc_label ? in.cc_label : "", kWhite, kBarSize);
  } else if (in.fx_state == 4) {
    text_toggle_box(px, 107, 28, 106, 9, 116, "Latch", in.latch);
  }
}

// ---- the effect list ----

namespace {

void list_row(const canvas& c, const padmix_list_draw_in& in, int k, int index) {
  int top = kPadmixListTop + kPadmixListRowHeight * k, base = top + 17, row = in.rows[index];
  if (index == in.cursor) highlight(c, top);
  if (row < 0) {
    int group = -row;
    fxfilter_icon(c.px, c.w, c.h, c.ox, c.oy, group, 4, top, kWhite);
    c.text(52, base, fxfilter_group_name(group), kWhite, kRowSize);
    if (group == in.open_group) {
      for (int r = 0; r < 4; r++) c.fill(275 + r, top + 10 + r, 281 - r, top + 10 + r, kGrey);  // down
    } else {
      for (int k = 0; k < 7; k++) c.fill(275 + k, top + 9 + k / 2, 275 + k, top + 15 - k / 2, kGrey);  // right
    }
    return;
  }
  int group = in.group ? in.group(row) : 0;
  const char* name = in.name ? in.name(row) : "";
  if (in.open_group > 0 && group == in.open_group) {
    c.text(64, base, name, kWhite, kRowSize);
    return;
  }
  if (group > 0) fxfilter_icon(c.px, c.w, c.h, c.ox, c.oy, group, 4, top, kWhite);
  c.text(52, base, name, kWhite, kRowSize);
}

}  // namespace

int padmix_list_first_row(int cursor, int count) {
  int first = cursor - 3;
  if (first > count - kPadmixListShown) first = count - kPadmixListShown;
  return first < 0 ? 0 : first;
}

void padmix_draw_list(uint32_t* top, uint32_t* body, uint32_t* knobs, const padmix_list_draw_in& in) {
  canvas bar{top, 320, 31, 0, 9}, mid{body, 320, 160, 0, 40}, low{knobs, 320, 40, 0, 200};
  bar.clear(), mid.clear(), low.clear();
  padmix_draw_back(top, 320, 31, 0, 9);
  char name[48], title[64];
  utf8_copy(name, sizeof name, in.title ? in.title : "");
  for (;;) {
    snprintf(title, sizeof title, "%s Slot %d", name, in.slot);
    size_t len = strlen(name);
    if (text_width(title, kBarSize) < 137 || !len) break;
    do len--;
    while (len && utf8_continuation(name[len]));
    name[len] = 0;
    while (len && name[len - 1] == ' ') name[--len] = 0;
  }
  bar.centred(160, 27, title, kGrey, kBarSize);
  bar.centred(266, 27, "Select", kWhite, kBarSize);
  int first = padmix_list_first_row(in.cursor, in.count);
  for (int k = 0; k < kPadmixListShown && first + k < in.count; k++)
    list_row(k < kPadmixListBodyRows ? mid : low, in, k, first + k);
}
