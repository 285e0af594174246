// The effect page's frame: the top bar (Back, the Bypass box), the body around the page drawing
// and the knob row with the focus frame and the takeover arrows. Buffers are the regions' own.
#include <cstring>

#include "mixer/padmix/padmix_page.h"
#include "mixer/padmix/padmix_screen.h"
#include "sample/eq/eq.h"
#include "ui/text.h"

namespace {

// Paints the effect page into three separate buffers: top bar, body and knob row. Coordinates are
// those of the whole screen, and the helpers subtract the region's first row to reach the buffer.
// padmix_page_paint compares the snapshot and the input with those of its previous call and
// redraws only the regions affected.
constexpr uint32_t kWhite = 0xffffff, kBlack = 0x000000, kGrey = 0x808080;
constexpr int kBarSize = 704;
constexpr int kPlotTop = 88;  // the EQ page's plot
// The regions join without a gap: 9 + 31 = 40 starts the body and 40 + 160 = 200 starts the knob
// row.
constexpr int kTopW = 320, kTopH = 31, kTopY = 9, kBodyH = 160, kBodyY = 40, kKnobH = 40, kKnobY = 200;
constexpr int kBoxX0 = 222, kBoxX1 = 309, kBoxY0 = 10, kBoxY1 = 35;  // the Bypass box
constexpr int kBypassX = 266, kBypassBase = 27;
constexpr int kMasterNoteX = 160, kMasterNoteBase = 104;

// Both end coordinates are included and pixels outside the buffer are skipped. With oy 9, screen
// row 10 lands in buffer row 1.
void fill(uint32_t* px, int w, int h, int oy, int x0, int y0, int x1, int y1, uint32_t c) {
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++)
      if (x >= 0 && x < w && y - oy >= 0 && y - oy < h) px[(y - oy) * w + x] = c;
}

void centred(uint32_t* px, int w, int h, int oy, int cx, int base, const char* t, uint32_t c) {
  text_draw(px, w, h, cx - text_width(t, kBarSize) / 2, base - oy, t, c, kBarSize);
}

bool cells_4_to_6_shown(const padmix_page_snapshot& p) {
  for (int i = 3; i < kPageKnobs; i++)
    if (p.cells[i].shown) return true;
  return false;
}

}  // namespace

int padmix_page_filter(const padmix_page_snapshot& p) {
  if (!p.cells[0].shown || !p.cells[1].shown || cells_4_to_6_shown(p)) return 0;
  // The band-pass case also needs its second label, so without one the page is not treated as a
  // filter.
  return !strcmp(p.name, "LP Filter") || !strcmp(p.name, "HP Filter") || (!strcmp(p.name, "BP Filter") && p.second[0]);
}

void padmix_draw_page_top(uint32_t* px, const padmix_page_snapshot& p) {
  memset(px, 0, sizeof(uint32_t) * kTopW * kTopH);
  padmix_draw_back(px, kTopW, kTopH, 0, kTopY);
  // An active effect gets four one-pixel edges and white text; a bypassed one gets a filled box,
  // which is why its text turns black.
  if (p.active) {
    fill(px, kTopW, kTopH, kTopY, kBoxX0, kBoxY0, kBoxX1, kBoxY0, kWhite);
    fill(px, kTopW, kTopH, kTopY, kBoxX0, kBoxY1, kBoxX1, kBoxY1, kWhite);
    fill(px, kTopW, kTopH, kTopY, kBoxX0, kBoxY0, kBoxX0, kBoxY1, kWhite);
    fill(px, kTopW, kTopH, kTopY, kBoxX1, kBoxY0, kBoxX1, kBoxY1, kWhite);
  } else {
    fill(px, kTopW, kTopH, kTopY, kBoxX0, kBoxY0, kBoxX1, kBoxY1, kWhite);
  }
  centred(px, kTopW, kTopH, kTopY, kBypassX, kBypassBase, "Bypass", p.active ? kWhite : kBlack);
}

void padmix_draw_page_body(uint32_t* px, uint32_t* knobs, const padmix_page_snapshot& p, const padmix_page_draw_in& in) {
  memset(px, 0, sizeof(uint32_t) * kTopW * kBodyH);
  if (p.killeq) {
    // The curve depends on an optional function, but the title is drawn either way.
    if (eq_draw) eq_draw(px, kTopW, kBodyH, kBodyY, kPlotTop, in.keq, in.shift, !p.active);
    padmix_draw_title(&p, px);
  } else {
    padmix_draw_page(&p, in.shift, px, knobs);
  }
  // Drawn last so that the note lies on top of the page.
  if (in.master_take) centred(px, kTopW, kBodyH, kBodyY, kMasterNoteX, kMasterNoteBase, "No automation on the master", kWhite);
}

void padmix_draw_page_knobs(uint32_t* px, const padmix_page_snapshot& p, const padmix_page_draw_in& in) {
  memset(px, 0, sizeof(uint32_t) * kTopW * kKnobH);
  text_knob_focus(px, kTopW, kKnobH, kKnobY, in.column, kWhite, kGrey);
  // Value texts appear for the filters, and for effects with a reduction meter and no cells 4 to
  // 6; otherwise the knob gets an empty text.
  bool values = padmix_page_filter(p) || (!cells_4_to_6_shown(p) && p.gr_meter);
  uint32_t colour = p.active ? kWhite : kGrey;
  for (int i = 0; i < 3; i++) {
    // SHIFT moves the three columns to the second half: column 1 then reads cells[4].
    const padmix_page_cell& c = p.cells[(in.shift ? 3 : 0) + i];
    if (!c.shown) continue;
    // The prefix is cut because the name already says it: "Bus 3" is shown as "3".
    if (!strcmp(c.name, "Bus") && !strncmp(c.text, "Bus ", 4))
      text_knob_info(px, kTopW, kKnobH, kKnobY, i, c.name, c.text + 4, 0, c.value, colour, kGrey);
    else
      text_knob(px, kTopW, kKnobH, kKnobY, i, c.name, values ? c.text : "", 0, c.value, colour, kGrey);
    text_knob_arrow(px, kTopW, kKnobH, kKnobY, i, 0, in.arrows[i]);
  }
}

int padmix_page_paint(uint32_t* top, uint32_t* body, uint32_t* knobs, const padmix_page_snapshot& p,
                      const padmix_page_draw_in& in, int force) {
  static padmix_page_snapshot last;
  static padmix_page_draw_in last_in;
  // This compares raw bytes, including those after a string's end, so a leftover byte can cost a
  // needless redraw. The stored copy starts zeroed, so a first call with an all-zero snapshot
  // needs force to draw everything.
  bool same = !force && !memcmp(&last, &p, sizeof p);
  int drawn = 0;
  // the page drawing may add to the knob row: the body follows every knob row drawn
  if (!same || memcmp(&last_in, &in, sizeof in)) {
    padmix_draw_page_knobs(knobs, p, in);
    padmix_draw_page_body(body, knobs, p, in);
    // A change in the input alone returns 6; a changed snapshot or force adds the top bar and
    // returns 7.
    drawn |= 6;
  }
  if (!same) {
    padmix_draw_page_top(top, p);
    drawn |= 1;
  }
  last = p;
  last_in = in;
  return drawn;
}
