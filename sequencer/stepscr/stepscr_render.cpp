// The step screen's frame: the soft-button labels, the header line, the selection bar, the knob
// row, the accessibility summary and the pad lights. The rows and cells between them are drawn
// by stepscr_grid.cpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/bklog.h"
#include "core/regions.h"
#include "core/settings.h"
#include "sequencer/stepscr/stepscr.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "ui/a11y.h"
#include "ui/knobval.h"
#include "ui/ktake.h"
#include "ui/overlay.h"
#include "ui/padled.h"
#include "ui/text.h"

stepscr_render_inputs stepscr_rin;
step_line_stage stepscr_line_staged;

namespace {

constexpr uint32_t kWhite = 0xffffff, kBlack = 0, kOrange = 0xffbb00, kRed = 0xd31145, kBlue = 0x36b2ff,
                   kGrey = 0x808080, kDarkGrey = 0x45454d, kSelBar = 0x457a9e;
constexpr int kLabelSize = 768, kSmallSize = 704;
constexpr int kSlotX[3] = {9, 116, 223};
constexpr int kKnobX[3] = {15, 121, 228};
// Tick values are held within 2^40 either way so that the products made from them fit in 64 bits:
// a page start of up to 2^20 steps times such a step is 2^60.
constexpr int64_t kTickLimit = int64_t(1) << 40;

// C++ division rounds towards zero, which would put ticks just before 0 into the first bar. These
// round down instead: with a bar of 3840, tick -1 gives bar index -1 and remainder 3839. The
// divisor must not be zero; the bar lengths passed here are made positive first.
int64_t floordiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
int64_t floormod(int64_t a, int64_t b) { return a - floordiv(a, b) * b; }
float finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

// A selection counts while its bank is the kept one and at least one of its 16 row bits is set.
// After a change of bank it may still be stored, but the bar, the scope text and the Shuffle
// colour all ignore it.
int selection_valid(const step_input& in) {
  return in.pv_sel != 0 && in.sel_bank == in.bank_kept && (in.sel_rows & 0xffff) != 0;
}

char bank_letter(int64_t bank) { return bank >= 0 && bank < 8 ? char('A' + bank) : '?'; }

// "%03ld.%02ld.%03ld": bar and beat from 1, the tick within the beat from 0.
void position_text(char (&out)[64], int64_t pos, int64_t bar, int64_t beat) {
  // With a bar of 3840 and a beat of 960, position 5000 lies 1160 ticks into the second bar, which
  // is 200 ticks into its second beat: "002.02.200".
  int64_t within = floormod(pos, bar);
  snprintf(out, sizeof out, "%03ld.%02ld.%03ld", long(floordiv(pos, bar) + 1), long(within / beat + 1),
           long(within % beat));
}

// ---- soft-button labels ----

void labels(const step_canvas& c, const step_input& in) {
  const char* text[3];
  uint32_t colour[3] = {kWhite, kWhite, kWhite};
  bool steps_box = false;
  if (in.view == 1) {
    if (in.shift) {
      text[0] = "Delete", text[1] = "Automate", text[2] = "Dupl/Expl";
      colour[0] = kRed;
    } else {
      text[0] = in.tv_copy ? "Cancel" : "Copy", text[1] = "Sel. Row", text[2] = in.tv_copy ? "Paste" : "Duplicate";
    }
  } else if (in.humanize) {
    text[0] = "Cancel", text[1] = "Shuffle", text[2] = "Done";
    const int32_t* v = in.humanize_values;
    bool any = v[0] || v[1] || v[2] || v[3];
    // This is the scope the amounts would apply to now, in the same order as humanize_memory.
    // Without a valid selection it is all zeros with bank -1, which no selection can equal, as its
    // row bits are not zero.
    int32_t scope[4] = {0, 0, 0, -1};
    if (selection_valid(in))
      scope[0] = in.sel_rows, scope[1] = in.sel_first, scope[2] = in.sel_last, scope[3] = in.sel_bank;
    // Shuffle turns blue when one of the first four amounts is set and either the dirty flag is up
    // or the scope differs from the remembered one.
    bool moved = memcmp(scope, in.humanize_memory, sizeof scope) != 0;
    if (any && (in.humanize_dirty || moved)) colour[1] = kBlue;
  } else if (in.shift) {
    text[0] = in.pv_copy ? "Cancel" : "Cut", text[1] = "Steps", text[2] = "Humanize";
    steps_box = true;
  } else {
    text[0] = in.pv_copy ? "Cancel" : "Copy", text[1] = "Sel. Row", text[2] = in.pv_copy ? "Paste" : "Duplicate";
  }
  // The box around "Steps" is filled while the zoom is on, with its text turned black to stay
  // readable. It has to be drawn before the labels, or the fill would cover the word.
  if (steps_box) {
    if (in.zoom) {
      c.fill(116, 13, 203, 30, kWhite);
      colour[1] = kBlack;
    } else {
      c.box(116, 13, 203, 30, kWhite);
    }
  }
  for (int i = 0; i < 3; i++)
    c.text(kSlotX[i] + (88 - text_width(text[i], kLabelSize)) / 2, 26, text[i], colour[i], kLabelSize);
}

// ---- the humanize header and the selection bar ----

void humanize_band(const step_canvas& c, const step_snapshot& s, const step_input& in) {
  c.fill(0, 33, 319, 46, kOrange);
  char scope[64];
  stepscr_scope_text(scope, sizeof scope, s, in);
  int w = text_width(scope, kLabelSize);
  // A scope narrower than 158 pixels starts at the middle, x 160. A wider one is set to end at
  // 317: 200 pixels wide, it starts at 117. "HUMANIZE" is then drawn if it still leaves a gap of
  // 12 pixels before the scope.
  int x = w >= 158 ? 317 - w : 160;
  if (x >= text_width("HUMANIZE", kLabelSize) + 12) c.text(4, 44, "HUMANIZE", kBlack, kLabelSize);
  c.text(x, 44, scope, kBlack, kLabelSize);
}

void arrow_left(const step_canvas& c) {
  c.put(30, 46, kWhite);
  c.vline(31, 45, 47, kWhite);
  c.vline(32, 44, 48, kWhite);
}
void arrow_right(const step_canvas& c) {
  c.put(316, 46, kWhite);
  c.vline(315, 45, 47, kWhite);
  c.vline(314, 44, 48, kWhite);
}

// The columns of the selection that lie on the page, rows 45..47, with arrowheads where it
// goes on past the page.
void selection_bar(const step_canvas& c, const step_page& p, const step_input& in) {
  // The step is the divisor of the pixel sums below, so a page without one gets no bar.
  if (p.step <= 0) return;
  const int64_t len = 16 * p.step;
  int64_t from, to;  // ticks from the page's start
  if (in.view == 1) {
    if (in.tv_sel == 0) return;
    from = step_clamp(in.tv_from, -kTickLimit, kTickLimit) - p.page_tick;
    to = step_clamp(in.tv_to, -kTickLimit, kTickLimit) - p.page_tick;
  } else {
    if (!selection_valid(in)) return;
    // sel_last is the last selected step itself, so 1 is added to get an end that lies just past
    // the selection. The clamps keep the products with the step within 64 bits.
    from = (step_clamp(in.sel_first, -(1 << 20), 1 << 20) - p.page_start) * p.step;
    to = (step_clamp(in.sel_last, -(1 << 20), 1 << 20) + 1 - p.page_start) * p.step;
  }
  if (to <= 0 || from >= len || to <= from) return;
  // A column is 18 pixels wide and the first starts at x 30. With a step of 240, ticks 480 to 960
  // give x 66 to 100, the third and fourth columns less the pixel before the next one at 102. A
  // full page ends at 316, where the right arrowhead has its tip.
  int x1 = 30 + int(std::max<int64_t>(from, 0) * 18 / p.step);
  int x2 = 28 + int(std::min(to, len) * 18 / p.step);
  c.fill(x1, 45, x2, 47, kSelBar);
  if (from < 0) arrow_left(c);
  if (to > len) arrow_right(c);
}

// ---- the position's partial redraw ----

struct last_draw {
  // What the pixel buffer holds since the last full draw, and the inputs that led to it.
  // stepscr_render_with compares against it to decide whether redrawing the position is enough.
  // Nothing locks it, so two draws must not run at once.
  const uint32_t* pixels;
  int width, height;
  int full;  // a full draw went into these pixels
  step_header header;
  step_page page;
  step_input input;
  step_snapshot snapshot;
};
last_draw last;

void draw_header(const step_canvas& c, const step_header& h) {
  c.text(h.kind_x, 44, h.kind, kWhite, kLabelSize);
  if (h.seq[0]) c.text(h.seq_x, 44, h.seq, h.seq_colour, kLabelSize);
  if (h.track[0]) c.text(h.track_x, 44, h.track, h.track_colour, kLabelSize);
  c.text(h.bars_x, 44, h.bars, kWhite, kSmallSize);
  if (h.position_w > 0) c.text(h.position_x, 44, h.position, kWhite, kSmallSize, true);
  c.text(h.grid_x, 44, h.grid, kWhite, kSmallSize);
}

// Only the position moved: its rectangle (the one the thread pushes) is drawn again, with the
// selection bar's pixels in it, as a full draw leaves them.
bool redraw_position(const step_canvas& c, int64_t position) {
  step_header& h = last.header;
  // True means the pixels are up to date, which includes a header that had no room for a position
  // and a text that has not changed.
  if (h.position_w <= 0) return true;
  char text[sizeof h.position];
  position_text(text, position, last.page.bar, last.page.beat);
  if (strcmp(text, h.position) == 0) return true;
  // The header's gaps were worked out from the old width. A text of another width would need them
  // laid out again, so the caller is told to draw the whole frame.
  if (text_width(text, kSmallSize) != h.position_w) return false;
  memcpy(h.position, text, sizeof text);
  step_canvas clip = c;
  // The rectangle reaches down to row 46 and so cuts through the selection bar on rows 45 to 47.
  // Clearing it wipes part of the bar, which is why the bar is drawn again under the same clip,
  // from the page and input of the last full draw.
  clip.clip_x1 = h.position_x, clip.clip_x2 = h.position_x + h.position_w, clip.clip_y1 = 34, clip.clip_y2 = 46;
  clip.fill(clip.clip_x1, 34, clip.clip_x2, 46, kBlack);
  clip.text(h.position_x, 44, h.position, kWhite, kSmallSize, true);
  selection_bar(clip, last.page, last.input);
  return true;
}

}  // namespace

// ---- shared parts ----

// One row is filled, the others copied from it.
void step_canvas::fill(int x1, int y1, int x2, int y2, uint32_t c) const {
  // Both corners belong to the rectangle. It is cut to the canvas and to the clip, and may end up
  // empty. The y values are screen rows: `top` is the screen row of the buffer's first line and is
  // taken off when the pixel address is formed.
  x1 = std::max(std::max(x1, 0), clip_x1), x2 = std::min(std::min(x2, right()), clip_x2);
  y1 = std::max(std::max(y1, top), clip_y1), y2 = std::min(std::min(y2, top + height - 1), clip_y2);
  if (x1 > x2 || y1 > y2) return;
  const size_t n = size_t(x2 - x1 + 1);
  uint32_t* first = px + size_t(y1 - top) * width + x1;
  std::fill_n(first, n, c);
  for (int y = y1 + 1; y <= y2; y++) memcpy(px + size_t(y - top) * width + x1, first, n * sizeof *first);
}

void step_canvas::box(int x1, int y1, int x2, int y2, uint32_t c) const {
  hline(x1, x2, y1, c);
  hline(x1, x2, y2, c);
  vline(x1, y1, y2, c);
  vline(x2, y1, y2, c);
}

// The baseline is a screen row like the shapes' y values. The clip is not passed on, so text is
// not cut by it; redraw_position depends on its equal-width test to keep the new text inside the
// rectangle.
int step_canvas::text(int x, int baseline, const char* s, uint32_t c, int size, bool quiet) const {
  int end = quiet ? text_draw_quiet(px, std::min(width, kStepGridWidth), height, x, baseline - top, s, c, size)
                  : text_draw(px, std::min(width, kStepGridWidth), height, x, baseline - top, s, c, size);
  return end;
}

int64_t step_clamp(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// Turns the snapshot into bounded numbers for the drawing code to calculate with. Bar and beat
// come out as at least 1, falling back to 3840 and 960, so they can be divided by; the step may
// still be zero or negative, and its users have to test for that.
void stepscr_page_of(const step_snapshot& s, const step_input& in, step_page* p) {
  p->valid = s.valid != 0;
  p->rows = int32_t(step_clamp(s.rows, 0, kRows));
  p->page_start = int32_t(step_clamp(s.page_start, -(1 << 20), 1 << 20));
  p->step = step_clamp(s.step_ticks, -kTickLimit, kTickLimit);
  p->seq = step_clamp(s.seq_ticks, -kTickLimit, kTickLimit);
  // In Track View page_start counts units of 960 ticks, in Pad View it counts steps. Tick 3840 is
  // thus page_start 4 in the first and, with a step of 240, page_start 16 in the second.
  p->page_tick = in.view == 1 ? int64_t(p->page_start) * 960 : p->step * p->page_start;
  p->bar = in.bar_ticks > 0 ? std::min<int64_t>(in.bar_ticks, kTickLimit) : 3840;
  p->beat = in.beat_ticks > 0 ? std::min<int64_t>(in.beat_ticks, kTickLimit) : 960;
}

// Without spread, value 17 is "B02". In mode 1, -1 is "Pad", 0 is "S01", 98 is "S99", and from 99
// the S is dropped: "100". In other modes the middle row is value 3, so 5 reads "+2" and 0 reads
// "-3". A value out of range leaves an empty string.
void stepscr_row_label(char out[16], const step_snapshot& s, int value) {
  out[0] = 0;
  if (s.spread_mode == 0) {
    if (value >= 0 && value < 128) snprintf(out, 16, "%c%02d", 'A' + value / 16, value % 16 + 1);
    return;
  }
  if (value < s.spread_lo || value > s.spread_hi) return;
  if (s.spread_mode == 1) {
    if (value == -1)
      snprintf(out, 16, "Pad");
    else if (value > 98)
      snprintf(out, 16, "%d", value + 1);
    else
      snprintf(out, 16, "S%02d", value + 1);
  } else if (value == 3) {
    snprintf(out, 16, "0");
  } else {
    snprintf(out, 16, "%+d", value - 3);
  }
}

// Copies the shared state once, so that the whole frame is drawn from the same values even if
// other threads change them meanwhile. The loads are separate, so fields may still stem from
// slightly different moments. State that affects the picture has to be copied here:
// stepscr_render_with takes equal inputs and an equal snapshot for an unchanged frame.
void stepscr_input_read(step_input* out, int highlighted_row, int zoom, int64_t position) {
  const stepscr_state& st = stepscr_st;
  const stepscr_render_inputs& i = stepscr_rin;
  const stepscr_input_state& I = stepscr_in;
  const stepscr_gesture_copies& gc = stepscr_gc;
  const stepscr_gestures& g = stepscr_g;
  step_input& o = *out;
  o = {};
  o.view = st.view.load(), o.shift = st.shift.load(), o.humanize = st.humanize_open.load();
  o.zoom = zoom, o.highlighted_row = highlighted_row, o.verbose = st.verbose.load(), o.position = position;
  o.cursor = st.cursor.load(), o.tv_cursor = st.tv_cursor.load(), o.tv_cursor_tick = st.tv_cursor_tick.load();
  o.bar_ticks = st.bar_ticks.load(), o.beat_ticks = st.beat_ticks.load();
  o.bank_kept = st.bank_kept.load();
  o.pv_sel = I.pv_sel.load(), o.sel_rows = I.sel_rows.load(), o.sel_first = I.sel_first.load();
  o.sel_last = I.sel_last.load(), o.sel_bank = I.sel_bank.load();
  o.tv_sel = I.tv_sel.load(), o.tv_mask = I.tv_mask.load(), o.tv_from = st.tv_from.load(), o.tv_to = st.tv_to.load();
  o.pv_copy = I.pv_paste_ready.load(), o.tv_copy = I.tv_paste_ready.load();
  o.seq_held = i.seq_held.load(), o.seq_pick = i.seq_pick.load();
  o.padbank_held = stepscr_up().trksel_held.call_or(0);
  for (int k = 0; k < 6; k++) o.humanize_values[k] = i.humanize_values[k].load();
  o.humanize_dirty = i.humanize_dirty.load();
  for (int k = 0; k < 4; k++) o.humanize_memory[k] = i.humanize_memory[k].load();
  o.gesture_preview = st.gesture_preview.load();
  o.pvg_serial = gc.pv_serial.load(), o.pvg_page = gc.pv_page.load(), o.pvg_row = i.pvg_row.load();
  o.pvg_cols = i.pvg_cols.load(), o.pvg_rows = i.pvg_rows.load(), o.pvg_first = gc.pv_first.load();
  o.pvg_last = gc.pv_last.load(), o.pvg_nudge = g.pv.nudge.load(), o.pvg_len = g.pv.len.load();
  o.pvg_vel = g.pv.vel.load();
  o.tvg_preview = gc.tv_preview.load(), o.tvg_serial = gc.tv_serial.load(), o.tvg_mask = gc.tv_mask.load();
  o.tvg_from = gc.tv_from.load(), o.tvg_to = gc.tv_to.load(), o.tvg_nudge = g.tv.nudge.load();
  o.tvg_len = g.tv.len.load(), o.tvg_vel = g.tv.vel.load();
  o.vg_active = i.vg_active.load(), o.vg_serial = i.vg_serial.load(), o.vg_started = i.vg_started.load();
  o.vg_committed = i.vg_committed.load(), o.vg_amount = i.vg_amount.load(), o.vg_scroll = i.vg_scroll.load();
  o.vg_rows = i.vg_rows.load(), o.vg_first = i.vg_first.load(), o.vg_last = i.vg_last.load();
  o.vg_zoom_row = i.vg_zoom_row.load(), o.vg_zoom_page = i.vg_zoom_page.load(), o.vg_zoom_cols = i.vg_zoom_cols.load();
  for (int k = 0; k < 3; k++) {
    const ktake_state* t = I.knob_states[k];
    o.arrow[k] = t ? ktake_indicator(t) : 0.0f;
    o.show[k] = knobval_show(k);
  }
  o.pv_bottom = settings_pv_bottom(), o.tv_bottom = settings_tv_bottom();
}

// ---- texts ----

void stepscr_grid_text(char* out, size_t size, int64_t step, int64_t bar) {
  // Steps that divide 3840 are named as note values: 240 gives 16 and "1/16"; 160 gives 24, a
  // multiple of 3, and so "1/16T". Then whole bars are tried, then multiples of 3840. With a bar
  // of 2880, step 2880 is "1 Bar" and 7680 is "2/1"; 1000 fits none and is shown as "1000 t".
  if (step >= 1 && step <= 3840 && 3840 % step == 0) {
    int64_t q = 3840 / step;
    if (q % 3 == 0)
      snprintf(out, size, "1/%ldT", long(q * 2 / 3));
    else
      snprintf(out, size, "1/%ld", long(q));
  } else if (bar > 0 && step >= 1 && step % bar == 0) {
    snprintf(out, size, "%ld Bar", long(step / bar));
  } else if (step >= 1 && step % 3840 == 0) {
    snprintf(out, size, "%ld/1", long(step / 3840));
  } else {
    snprintf(out, size, "%ld t", long(step));
  }
}

void stepscr_scope_text(char* out, size_t size, const step_snapshot& s, const step_input& in) {
  step_page p;
  stepscr_page_of(s, in, &p);
  // Without a selection the scope is the whole sequence. An invalid snapshot leaves it empty, and
  // the text is then the pads alone.
  int64_t from = 0, to = p.valid ? p.seq : 0;
  char pads[32];
  if (selection_valid(in)) {
    uint32_t m = uint32_t(in.sel_rows) & 0xffff;
    // The mask cannot be zero here, since selection_valid asked for a row; the bit counts below it
    // would be undefined for zero. Mask 0x3c has lowest bit 2, highest bit 5 and four bits set, so
    // it has no gaps and in bank A reads "A03-A06". A mask with gaps is given as a number of pads.
    int lo = __builtin_ctz(m), hi = 31 - __builtin_clz(m), n = __builtin_popcount(m);
    char b = bank_letter(in.sel_bank);
    if (n == 1)
      snprintf(pads, sizeof pads, "%c%02d", b, lo + 1);
    else if (hi - lo + 1 == n)
      snprintf(pads, sizeof pads, "%c%02d-%c%02d", b, lo + 1, b, hi + 1);
    else
      snprintf(pads, sizeof pads, "%d pads", n);
    from = p.step * step_clamp(in.sel_first, -(1 << 20), 1 << 20);
    to = p.step * (step_clamp(in.sel_last, -(1 << 20), 1 << 20) + 1);
  } else {
    snprintf(pads, sizeof pads, "All pads");
  }
  if (to <= from) {
    snprintf(out, size, "%s", pads);
    return;
  }
  int64_t bar = p.bar;
  // When both ends fall on bar lines the text names bars. The end is exclusive, so its bar index
  // needs no 1 added: with a bar of 3840, ticks 3840 to 11520 are "Bar 2-3".
  if (floormod(from, bar) == 0 && floormod(to, bar) == 0) {
    int64_t b1 = floordiv(from, bar) + 1, b2 = floordiv(to, bar);
    if (b1 == b2)
      snprintf(out, size, "%s, Bar %ld", pads, long(b1));
    else
      snprintf(out, size, "%s, Bar %ld-%ld", pads, long(b1), long(b2));
    return;
  }
  // The third number counts units of 240 ticks within the beat. With a bar of 3840 and a beat of
  // 960, tick 4320 is "2.1.3". The end is passed as to - 1, so a range from 3840 to 4320 reads
  // "2.1.1-2.1.2".
  auto pos = [&](char* o, size_t n, int64_t t) {
    int64_t within = floormod(t, bar);
    snprintf(o, n, "%ld.%ld.%ld", long(floordiv(t, bar) + 1), long(within / p.beat + 1),
             long(within % p.beat / 240 + 1));
  };
  char a[64], b[64];
  pos(a, sizeof a, from);
  pos(b, sizeof b, to - 1);
  snprintf(out, size, "%s, %s-%s", pads, a, b);
}

// Builds the spoken line. With a bar of 3840 and a step of 240, tick 4320 is "bar 2 step 3"; a
// step as long as a bar or longer leaves the step number out. The return value is snprintf's, so
// it can exceed what fitted in the buffer.
int stepscr_summary_text(char* out, size_t size, const char* row, int64_t cursor_tick, int64_t step, int64_t seq_ticks,
                         int notes, int silent, int selection_notes, float velocity, int64_t bar_ticks) {
  int64_t bar = bar_ticks > 0 ? bar_ticks : 3840;
  char place[64], detail[64];
  int64_t b = floordiv(cursor_tick, bar) + 1;
  if (step > 0 && step < bar)
    snprintf(place, sizeof place, "bar %ld step %ld", long(b), long(floormod(cursor_tick, bar) / step + 1));
  else
    snprintf(place, sizeof place, "bar %ld", long(b));
  // A selection_notes of 0 or more means there is a selection, and its count takes precedence over
  // what lies at the cursor. A negative value means none.
  if (selection_notes >= 0)
    snprintf(detail, sizeof detail, "selection, %d note%s", selection_notes, selection_notes == 1 ? "" : "s");
  else if (cursor_tick >= seq_ticks)
    snprintf(detail, sizeof detail, "after the end");
  else if (notes <= 0)
    snprintf(detail, sizeof detail, "empty");
  else if (notes == 1)
    snprintf(detail, sizeof detail, "%svelocity %d", silent ? "muted, " : "",
             int(std::lround(std::clamp(finite_or_zero(velocity), 0.0f, 1.0f) * 127)));
  else
    snprintf(detail, sizeof detail, "%d %snotes", notes, silent ? "muted " : "");
  return snprintf(out, size, "%s, %s: %s", row, place, detail);
}

void stepscr_summary(const char* row, int64_t cursor_tick, int64_t step, int64_t seq_ticks, int notes, int silent,
                     int selection_notes, float velocity) {
  char text[161];
  stepscr_summary_text(text, sizeof text, row, cursor_tick, step, seq_ticks, notes, silent, selection_notes, velocity,
                       stepscr_st.bar_ticks.load());
  a11y_summary(REGION_stepscr_grid, text);
}

// The room u between the texts: a third of what is left, else the grid's value alone, else no
// position and half of what is left.
void stepscr_header_layout(const step_snapshot& s, const step_input& in, const char* kind, int64_t page_tick,
                           step_header* h) {
  *h = {};
  step_page p;
  stepscr_page_of(s, in, &p);
  snprintf(h->kind, sizeof h->kind, "%s", kind);
  h->kind_x = 2;
  int x = text_width(h->kind, kLabelSize) + 8;
  if (s.seq_index >= 0) {
    int64_t seq = s.seq_index;
    // While SEQ is held the header previews the sequence the pick offset would reach. It is
    // limited to the last sequence first and to 0 afterwards, so the number shown cannot fall
    // below S01.
    if (in.seq_held) {
      seq += in.seq_pick;
      if (s.seq_count > 0) seq = std::min<int64_t>(seq, s.seq_count - 1);
      seq = std::max<int64_t>(seq, 0);
    }
    snprintf(h->seq, sizeof h->seq, "S%02ld", long(seq + 1));
    h->seq_x = x;
    h->seq_colour = in.seq_held ? kRed : kOrange;
    x += text_width(h->seq, kLabelSize);
  }
  if (s.track_number >= 1 && strcmp(kind, "TRK") != 0) {
    snprintf(h->track, sizeof h->track, "  T%02d", std::min(s.track_number, 99));
    h->track_x = x;
    h->track_colour = in.padbank_held ? kRed : kOrange;
    x += text_width(h->track, kLabelSize);
  }
  int a = x;
  int64_t end = page_tick + 16 * std::max<int64_t>(p.step, 0);
  // A page on which the sequence ends names bars just up to that end, while a page wholly past it
  // keeps its full length. The end is exclusive, hence the end - 1 below: a page from 3840 to 7680
  // with bars of 3840 is "Bar 2", not "Bar 2-3".
  if (page_tick < p.seq && end >= p.seq) end = p.seq;
  int64_t b1 = floordiv(page_tick, p.bar) + 1, b2 = floordiv(end - 1, p.bar) + 1;
  if (b2 <= b1)
    snprintf(h->bars, sizeof h->bars, "Bar %ld", long(b1));
  else
    snprintf(h->bars, sizeof h->bars, "Bar %ld-%ld", long(b1), long(b2));
  int b = a + text_width(h->bars, kSmallSize);
  position_text(h->position, step_clamp(in.position, -kTickLimit, kTickLimit), p.bar, p.beat);
  int pw = text_width(h->position, kSmallSize);
  char value[24];
  stepscr_grid_text(value, sizeof value, p.step, p.bar);
  snprintf(h->grid, sizeof h->grid, "Grid %s", value);
  int t = 317 - text_width(h->grid, kSmallSize);
  int u = t - b - pw;
  // The gaps need at least 18 pixels of room in total. First the word "Grid" is given up, which
  // moves t to the right, and the room is measured again; if that is not enough, the position goes
  // too.
  if (u <= 17) {
    snprintf(h->grid, sizeof h->grid, "%s", value);
    t = 317 - text_width(h->grid, kSmallSize);
    u = t - b - pw;
    if (u <= 17) {
      pw = 0;
      h->position[0] = 0;
      u = (t - b) / 2;
    }
  }
  // With b at 130, t at 260 and a position 70 wide, u is 60 and becomes 20. The bars then end at
  // 150, the position runs from 170 to 240 and the grid starts at 260, so the three gaps are
  // equal.
  if (pw > 0) u /= 3;
  h->bars_x = a + u;
  h->position_x = t - pw - u;
  h->position_w = pw;
  h->grid_x = t;
}

void stepscr_header(const step_canvas& c, const step_snapshot& s, const step_input& in, const char* kind,
                    int64_t page_tick, step_header* h) {
  stepscr_header_layout(s, in, kind, page_tick, h);
  draw_header(c, *h);
}

void stepscr_knob_cell(const step_canvas& c, int knob, const char* name, const char* value, int bipolar, float fraction,
                       int show, float arrow) {
  if (knob < 0 || knob > 2) return;
  int x = kKnobX[knob];
  text_knob_arrow(c.px, std::min(c.width, kStepGridWidth), c.height, c.top, knob, 0, finite_or_zero(arrow));
  // Name and value are both handed over here, whichever of them the cell has room to show.
  text_knob_say(c.px, c.width, x + 1, 222 - c.top, name, value);
  // An empty value or show 1 gives the name alone, show 2 the value alone. Otherwise both are
  // drawn if they fit, with "Velocity" cut to "Vel" if need be; failing that, the value is kept
  // and the name dropped.
  if (!value[0] || show == 1) {
    c.text(x + 1, 222, name, kWhite, kLabelSize, true);
  } else if (show == 2) {
    c.text(x + 1, 222, value, kWhite, kLabelSize, true);
  } else {
    const char* n = name;
    if (!text_knob_fits(n, value) && strcmp(n, "Velocity") == 0) n = "Vel";
    if (text_knob_fits(n, value)) {
      c.text(x + 1, 222, n, kWhite, kLabelSize, true);
      c.text(x + 73 - text_width(value, kLabelSize), 222, value, kGrey, kLabelSize, true);
    } else {
      c.text(x + 1, 222, value, kWhite, kLabelSize, true);
    }
  }
  c.fill(x, 230, x + 73, 233, kDarkGrey);
  // Written as a negated test so that NaN, like the -1 that stands for no value, leaves the bar
  // empty.
  if (!(fraction >= 0)) return;
  int q = int(std::lround(std::min(fraction, 1.0f) * 73));
  // A bipolar bar grows from the middle, pixel 37. Fraction 0.5 rounds to 37 and gives a single
  // column there, while 0.75 gives 55 and fills 37 to 55. A one-sided bar starts at 0.
  int lo = bipolar ? std::min(q, 37) : 0, hi = bipolar ? std::max(q, 37) : q;
  c.fill(x + lo, 230, x + hi, 233, kWhite);
  if (bipolar) c.vline(x + 37, 228, 229, kGrey);
}

void stepscr_knob_row(const step_snapshot& s, const step_input& in, const step_grid_out& g, step_knob out[3]) {
  // A cell nobody fills keeps an empty value and fraction -1, which stepscr_knob_cell shows as the
  // name over an empty bar.
  for (int k = 0; k < 3; k++) out[k] = {"", "", 0, -1.0f};
  step_page p;
  stepscr_page_of(s, in, &p);
  auto name = [&](int k, const char* n) { snprintf(out[k].name, sizeof out[k].name, "%s", n); };
  auto percent = [&](int k, const char* n, int32_t v, bool eager) {
    name(k, n);
    snprintf(out[k].value, sizeof out[k].value, eager && v > 0 ? "+%d%%" : "%d%%", v);
    out[k].bipolar = eager;
    // The eager scale runs from -100 to 100, so 50 fills to 0.75 and 0 is the middle. The other
    // amounts run from 0 to 100.
    out[k].fraction = float(std::clamp(eager ? (double(v) + 100) / 200 : double(v) / 100, 0.0, 1.0));
  };
  auto shift_cell = [&](int k, int64_t shift, bool text) {
    if (text) snprintf(out[k].value, sizeof out[k].value, "%+ld", long(step_clamp(shift, -kTickLimit, kTickLimit)));
    out[k].bipolar = 1;
    // A whole step either way reaches the end of the bar: a shift of 60 with a step of 240 gives
    // 0.625. Without a step the bar rests in the middle.
    out[k].fraction = p.step < 1 ? 0.5f : float(std::clamp(0.5 + double(shift) / (2.0 * double(p.step)), 0.0, 1.0));
  };
  auto length_cell = [&](int k, int64_t len) {
    if (p.step < 1) return;
    // Lengths are shown in steps, as a whole number where they divide evenly: with a step of 240,
    // 480 is "2" and 360 is "1.50". The bar is full at 16 steps.
    if (len % p.step == 0)
      snprintf(out[k].value, sizeof out[k].value, "%ld", long(len / p.step));
    else
      snprintf(out[k].value, sizeof out[k].value, "%.2f", double(len) / double(p.step));
    out[k].fraction = float(std::clamp(double(len) / (16.0 * double(p.step)), 0.0, 1.0));
  };
  auto velocity_cell = [&](int k, float v) {
    v = std::clamp(finite_or_zero(v), 0.0f, 1.0f);
    snprintf(out[k].value, sizeof out[k].value, "%d", int(std::lround(v * 127)));
    out[k].fraction = v;
  };
  auto tune_cell = [&](int k, bool spread) {
    name(k, in.view == 0 && s.spread_mode == 1 ? "Slice" : "Tune");
    int64_t a = in.vg_active ? step_clamp(in.vg_amount, -kTickLimit, kTickLimit) : 0;
    snprintf(out[k].value, sizeof out[k].value, "%+ld", long(a));
    out[k].bipolar = 1;
    // The bar covers -16 to 16 for a spread and -24 to 24 otherwise, so 8 in the first and 12 in
    // the second both give 0.75. Larger amounts keep their number while the bar stops at its end.
    out[k].fraction = float(std::clamp(spread ? (a + 16) / 32.0 : (a + 24) / 48.0, 0.0, 1.0));
  };
  if (in.view == 0 && in.humanize) {
    const int32_t* v = in.humanize_values;
    if (in.shift)
      percent(0, "Feel", v[3], false), percent(1, "Eager", v[5], true);
    else
      percent(0, "Timing", v[0], false), percent(1, "Velocity", v[1], false);
    percent(2, "Length", v[2], false);
    return;
  }
  name(0, in.shift ? "Fine" : "Nudge");
  name(1, in.shift ? "Ticks" : "Length");
  if (!in.shift) name(2, "Velocity");
  if (in.view == 1) {
    // The snapshot can report the gesture with this serial as ended while the input still has its
    // preview on. The nudge then reads as zero, so it is not shown on top of a finished move.
    bool ended = s.tv_nudge[0] == in.tvg_serial && s.tv_nudge[3] != 0;
    int64_t shift = in.tvg_preview && !ended ? in.tvg_nudge : 0;
    shift_cell(0, shift, shift != 0);
    if (g.moved) length_cell(1, g.moved_length);
    if (in.shift)
      tune_cell(2, false);
    else if (g.moved)
      velocity_cell(2, g.moved_velocity);
    return;
  }
  // A gesture's own values come before those of the cell at the cursor. With neither, the knobs
  // keep their names without values.
  if (g.moving) {
    shift_cell(0, in.pvg_nudge, true);
    if (g.moved) length_cell(1, g.moved_length);
    if (!in.shift && g.moved) velocity_cell(2, g.moved_velocity);
  } else if (g.cursor_cell) {
    shift_cell(0, g.cursor_distance, true);
    length_cell(1, g.cursor_length);
    if (!in.shift) velocity_cell(2, g.cursor_velocity);
  }
  if (in.shift) tune_cell(2, s.spread_mode != 0);
}

// ---- the frame ----

int stepscr_render_with(uint32_t* pixels, int width, int height, const step_snapshot& s, const step_input& in,
                        int* position_x, int* position_width) {
  *position_x = -1, *position_width = 0;
  if (!pixels || width <= 0 || height <= 0) return 0;
  const step_canvas c{pixels, width, height, step_grid_top(height)};
  if (last.full && last.pixels == pixels && last.width == width && last.height == height) {
    step_input same = in;
    // The position is set equal on purpose, so the comparison finds changes in everything else. If
    // there are none, redrawing the position's rectangle is enough, and 0 is returned to say that
    // no full frame was drawn.
    same.position = last.input.position;
    if (same == last.input && memcmp(&s, &last.snapshot, sizeof s) == 0 &&
        redraw_position(c, step_clamp(in.position, -kTickLimit, kTickLimit))) {
      last.input.position = in.position;
      if (last.header.position_w > 0) *position_x = last.header.position_x, *position_width = last.header.position_w;
      return 0;
    }
  }
  // The mark is taken down before the buffer is cleared and set again at the very end. The early
  // return for Track View without a valid snapshot leaves it down, so the next call draws in full.
  last.full = 0;
  memset(pixels, 0, size_t(width) * size_t(height) * sizeof *pixels);  // black
  stepscr_line_staged.on.store(0);
  overlay_shift_arrow(pixels, std::min(width, kStepGridWidth), height, 309, 230 - c.top);

  step_page p;
  stepscr_page_of(s, in, &p);
  step_grid_out g{};
  g.cursor_row = -1;
  bool pad_view = in.view != 1;
  if (!pad_view && !p.valid) {
    a11y_summary(REGION_stepscr_grid, "");
    return 1;
  }
  labels(c, in);
  step_header h{};
  if (p.valid) {
    if (pad_view && in.humanize) {
      humanize_band(c, s, in);
    } else {
      char kind[16];
      if (!pad_view)
        snprintf(kind, sizeof kind, "TRK");
      else if (s.spread_mode == 0)
        snprintf(kind, sizeof kind, "PAD");
      else if (s.spread_pad >= 0 && s.spread_pad < 128)
        snprintf(kind, sizeof kind, "%c%02d %s", 'A' + s.spread_pad / 16, s.spread_pad % 16 + 1,
                 s.spread_mode == 1 ? "SLICES" : "TUNE");
      else
        snprintf(kind, sizeof kind, "--- %s", s.spread_mode == 1 ? "SLICES" : "TUNE");
      stepscr_header(c, s, in, kind, p.page_tick, &h);
    }
    selection_bar(c, p, in);
  }
  // The grid fills g with the cursor's cell, the moved notes and the counts, which the knob row
  // and the summary below read, so it has to run before them.
  stepscr_grid(c, s, in, &g);
  if (p.valid) {
    step_knob knobs[3];
    stepscr_knob_row(s, in, g, knobs);
    for (int k = 0; k < 3; k++)
      stepscr_knob_cell(c, k, knobs[k].name, knobs[k].value, knobs[k].bipolar, knobs[k].fraction, in.show[k],
                        in.arrow[k]);
  }
  // a cursor off the page (the page following the playhead) has no counted notes to read
  if (p.valid && g.cursor_row >= 0 && (g.cursor_on_page || g.selection_notes >= 0) && !(pad_view && in.humanize))
    stepscr_summary(g.row_name, g.cursor_tick, p.step, p.seq, g.cursor_notes, g.cursor_silent, g.selection_notes,
                    g.cursor_velocity);
  else
    a11y_summary(REGION_stepscr_grid, "");

  if (h.position_w > 0) *position_x = h.position_x, *position_width = h.position_w;
  last.pixels = pixels, last.width = width, last.height = height, last.header = h, last.page = p, last.input = in;
  // The bytes are copied rather than the struct assigned, because the next call compares with
  // memcmp, which also sees padding that an assignment need not preserve.
  memcpy(&last.snapshot, &s, sizeof s);
  last.full = 1;
  return 1;
}

void stepscr_render(uint32_t* pixels, int width, int height, const step_snapshot& s, int highlighted_row, int zoom, int,
                    int64_t position, int* position_x, int* position_width) {
  step_input in;
  stepscr_input_read(&in, highlighted_row, zoom, position);
  stepscr_render_with(pixels, width, height, s, in, position_x, position_width);
}

// ---- pad lights ----

int stepscr_pad_colours(uint64_t word, int step1_top, uint32_t pads_in_use, uint32_t out[16]) {
  // Bit 0 says whether the lights are taken over at all; without it `out` is left unwritten. Bit
  // 22 switches to the pick display, whose pad number is in bits 23 to 26.
  if (!(word & 1)) return 0;
  if (word >> 22 & 1) {
    int pick = int(word >> 23 & 15);
    // These are pad numbers rather than steps, so the Top Left setting does not turn them over.
    for (int i = 0; i < 16; i++) out[i] = i == pick ? 0xfe7600 : (pads_in_use >> i & 1) ? 0x061e28 : 0;
    return 1;
  }
  // The five bits hold the playhead's step plus 1, so 0 becomes -1 and matches no pad. The colours
  // below are tried in order: the playhead, then the mask in bits 32 to 47, then a note, then the
  // steps past the end in bits 48 to 63.
  int playhead = int(word >> 17 & 31) - 1;
  for (int i = 0; i < 16; i++) {
    bool note = word >> (1 + i) & 1;
    uint32_t colour = 0;
    if (i == playhead)
      colour = note ? 0xffffff : 0x555555;
    else if (word >> (32 + i) & 1)
      colour = 0x99c8ff;
    else if (note)
      colour = 0xffb060;
    else if (word >> (48 + i) & 1)
      colour = 0x300000;
    // Flipping bits 2 and 3 reverses the order of the four rows and keeps the column: step index 0
    // goes to pad 12, and 5 to pad 9.
    out[step1_top ? i ^ 12 : i] = colour;
  }
  return 1;
}

void stepscr_pad_leds(void*) {
  // The flag goes down before the word is read, so a word stored after that read finds it clear
  // and can be posted again.
  stepscr_pad_leds_posted.store(0);
  uint64_t word = stepscr_pad_leds_word.load();
  uint32_t colours[16], in_use = 0;
  bool pick = (word & 1) && (word >> 22 & 1);
  // The pick display needs to know which pads are in use. If that cannot be found out, nothing is
  // lit and the override is given null, as it is when bit 0 is clear.
  bool lit = (!pick || stepscr_pick_pads_in_use(&in_use)) &&
             stepscr_pad_colours(word, settings_step1_top(), in_use, colours);
  if (lit && !pick && stepscr_st.verbose.load()) bkn_log("stepscr: pads past the end 0x%04lx\n", long(word >> 48));
  if (padled_override) padled_override(lit ? colours : nullptr);
}
