// The middle of the step screen: the rows (pads, spread values or drum tracks) with their labels,
// the 16-step grid and its lines, and the note cells with the cursor, the selection and what a
// knob gesture would do to them.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sequencer/stepscr/stepscr_state.h"

namespace {

constexpr uint32_t kWhite = 0xffffff, kBlack = 0, kOrange = 0xffbb00, kRed = 0xd31145, kGrey = 0x808080,
                   kDarkGrey = 0x45454d, kFillEven = 0x2e2e33, kFillOdd = 0x252529, kSelected = 0x304f66,
                   kHatch = 0x45454d, kSilentLit = 0x909090, kSilentDim = 0x505050;
// For tracks without a colour of their own, chosen by track number modulo 8, so a track keeps its
// colour when the rows scroll.
constexpr uint32_t kPalette[8] = {0xd9944e, 0x4fa3a0, 0x6c8cc7, 0x9a7cc4, 0xc77a92, 0x93a85a, 0xc2a66a, 0x5e9fb8};
// The velocity gradient from soft to loud: four stops, three equal sections between them.
constexpr uint32_t kStops[4] = {0xfff0a0, 0xffbb00, 0xff7f00, 0xe02020};
constexpr int kTop = 48, kHeight = 158;
// Tick values are kept within this bound so that sums of a few of them, and products with the 18
// pixels of a step, fit in 64 bits.
constexpr int64_t kTickLimit = int64_t(1) << 40;

// A NaN would pass through std::clamp unchanged and make the later conversion to int undefined, so
// NaN and infinity become 0.
float velocity_of(float v) { return std::isfinite(v) ? v : 0.0f; }

// The pixel column of a tick offset on an 18-pixel step (offsets far off the page land far off
// the screen).
int column(int64_t offset, int64_t step) { return int(step_clamp(offset, -64 * step, 64 * step) * 18 / step); }

int label_base(int top, int h) { return top + std::max(0, (h + (h < 12) - 9) / 2) + 7 + (h > 11); }

// Past the end: black with every fifth diagonal lit, by screen position.
void hatch(const step_canvas& c, int x1, int y1, int x2, int y2) {
  c.fill(x1, y1, x2, y2, kBlack);
  for (int y = y1; y <= y2; y++)
    for (int x = x1 + ((5 - (x1 + y) % 5) % 5 + 5) % 5; x <= x2; x += 5) c.put(x, y, kHatch);
}

// A cell bar; a pointed one's left edge moves right toward its middle row.
void bar(const step_canvas& c, int x1, int x2, int y1, int y2, uint32_t colour, bool pointed) {
  int h = y2 - y1;
  for (int y = y1; y <= y2; y++) {
    int left = x1;
    if (pointed && h > 0) left += (h - std::abs(2 * (y - y1) - h)) * 6 / h;
    if (left <= x2) c.hline(left, x2, y, colour);
  }
}

// A 1-pixel white frame one pixel outside the rectangle.
void stepscr_frame_rect(const step_canvas& c, int x1, int y1, int x2, int y2) {
  c.box(x1 - 1, y1 - 1, x2 + 1, y2 + 1, kWhite);
}

void plus(const step_canvas& c, int x, int y) {
  c.hline(x - 1, x + 1, y, kWhite);
  c.vline(x, y - 1, y + 1, kWhite);
}

// One drawn cell, kept for the frames and overlap marks drawn after all cells.
struct drawn {
  int16_t x1, x2, y1, y2;
  uint8_t framed, overlap;
};

// The pending part of a knob gesture: its totals minus what the handler wrote.
struct pending {
  int64_t shift, length;
  int32_t velocity;  // 1000 + v sets it; else added in 1/127
};

// A cell as drawn: its place after the pending part of a gesture.
void apply(const pending& p, step_cell* c) {
  c->offset += p.shift;
  // A cell keeps at least one tick of length. The span, which sets the drawn width, changes by the
  // same amount as the length.
  int64_t length = std::max<int64_t>(1, c->length + p.length);
  c->span += length - c->length;
  c->length = length;
  // 1064 sets the velocity to 64/127, while -10 lowers each cell's own by 10/127. The result stays
  // between 1/127 and 1, so a gesture cannot preview a velocity of 0.
  float v = p.velocity >= 1000 ? (p.velocity - 1000) / 127.0f : c->velocity + p.velocity / 127.0f;
  c->velocity = std::clamp(v, 1.0f / 127.0f, 1.0f);
}

// The cell with its values kept where pixel arithmetic cannot overflow.
step_cell place_of(const step_cell& cell) {
  step_cell c = cell;
  c.offset = step_clamp(cell.offset, -kTickLimit, kTickLimit);
  c.length = step_clamp(cell.length, -kTickLimit, kTickLimit);
  c.span = step_clamp(cell.span, -kTickLimit, kTickLimit);
  c.velocity = velocity_of(cell.velocity);
  return c;
}

// The cell's columns on the page; false when nothing of it is on the page.
bool columns(const step_cell& c, int64_t step, int* x1, int* x2) {
  // The page begins at x = 30, and a one-step cell at offset 0 covers 30..46, which leaves a pixel
  // for the grid line. A cell is clipped to the page on both sides, and one that starts near its
  // right end or later is not on it.
  if (step <= 0 || c.offset + c.span <= 0) return false;
  *x1 = std::max(30, column(c.offset, step) + 30);
  *x2 = std::min(std::max(column(c.offset + c.span, step) + 28, *x1 + 1), 316);
  return *x1 < 316;
}

void counts(const step_cell& cell, bool at_cursor, bool selected, int64_t distance, step_grid_out* out) {
  if (at_cursor) {
    // The first cell found at the cursor supplies velocity, length and distance; the note count
    // adds up over all of them. cursor_silent starts at 1 and survives only if every cell there is
    // silent.
    if (!out->cursor_cell) {
      out->cursor_cell = 1;
      out->cursor_velocity = velocity_of(cell.velocity);
      out->cursor_length = step_clamp(cell.length, -kTickLimit, kTickLimit);
      out->cursor_distance = distance;
      out->cursor_silent = 1;
    }
    out->cursor_notes += int32_t(step_clamp(cell.count, 0, 1 << 16));
    out->cursor_silent &= cell.silent != 0;
  }
  if (selected) out->selection_notes += int32_t(step_clamp(cell.count, 0, 1 << 16));
}

void moved(const step_cell& c, step_grid_out* out) {
  // The reported velocity is that of the first cell moved, the length the longest among them.
  if (!out->moved) out->moved_velocity = c.velocity;
  out->moved++;
  out->moved_length = std::max(out->moved_length, c.length);
}

// Publishes where the position line may run and which cursor rectangle it can cross. A left and
// right of -1 mean there is no rectangle. The on flag is stored last, after the fields it covers.
void stage_line(int bottom, int left, int right, int top, int rect_bottom, uint32_t colour, int64_t step,
                int64_t page_tick) {
  step_line_stage& l = stepscr_line_staged;
  l.bottom.store(bottom);
  l.rect_left.store(left), l.rect_right.store(right), l.rect_top.store(top), l.rect_bottom.store(rect_bottom);
  l.rect_colour.store(colour);
  l.step_ticks.store(step), l.page_tick.store(page_tick);
  l.on.store(1);
}

// ---- Pad View ----

void pad_view(const step_canvas& c, const step_snapshot& s, const step_input& in, const step_page& p,
              step_grid_out* out) {
  step_row_geom g;
  stepscr_pv_rows(s, in.pv_bottom, &g);
  const int rows = g.count;
  // A highlighted row outside the shown ones becomes -1, and the cursor, the zoom frame and the
  // row readouts are then left out.
  const int hl = in.highlighted_row >= 0 && in.highlighted_row < rows ? in.highlighted_row : -1;
  // Selection rows are bits relative to one bank or scroll value, so the selection is shown only
  // while that one is in view.
  const bool on_bank = in.sel_bank == in.bank_kept;
  const bool sel = in.pv_sel != 0 && on_bank && (in.sel_rows & 0xffff) != 0;
  const uint32_t cursor_colour = in.pv_sel == 1 && on_bank ? kOrange : kWhite;
  const bool spread = s.spread_mode != 0;
  // row masks count from the bank's first row, the rows from the window's
  const int window_start = stepscr_window_first(int(step_clamp(s.window, 0, 16)), rows);
  // The number behind a row. In spread mode rows count on from view_bank; otherwise bank 2 with
  // the window starting at row 4 makes row 1 pad 4 + 32 + 1 = 37.
  auto value_of = [&](int j) {
    return spread ? int(step_clamp(s.view_bank, -1024, 1024)) + j
                  : window_start + int(step_clamp(s.view_bank, 0, 7)) * 16 + j;
  };

  for (int j = 0; j < rows; j++) {
    int top = g.top[j], bottom = g.bottom[j], h = bottom - top;
    for (int i = 0; i < 16; i++) {
      int x1 = 30 + 18 * i, x2 = 46 + 18 * i;
      int64_t tick = p.step * (p.page_start + i);
      int64_t abs_step = int64_t(p.page_start) + i;
      if (p.valid && tick >= p.seq)
        hatch(c, x1, top, x2, bottom - 2);
      else if (sel && (in.sel_rows >> (window_start + j) & 1) && abs_step >= in.sel_first && abs_step <= in.sel_last)
        c.fill(x1, top, x2, bottom - 2, kSelected);
      else
        c.fill(x1, top, x2, bottom - 2, j % 2 ? kFillOdd : kFillEven);
    }
    char label[16];
    stepscr_row_label(label, s, value_of(j));
    int base = g.label_base[j];
    if (j == hl) {
      c.fill(1, std::max(top, base - 12), 26, std::min(base + 1, bottom - 2), kWhite);
      c.text(2, base, label, kBlack, g.label_size[j], true);
    } else {
      // Bands of 19 pixels or more dim the label of a row without notes; on lower ones all labels
      // keep the lighter grey.
      c.text(2, base, label, h < 19 || s.row_has[j] ? kGrey : kDarkGrey, g.label_size[j], true);
    }
  }
  // The background and labels above are drawn even without a valid page; everything below relies
  // on its timing.
  if (!p.valid) return;
  if (p.step > 0) {
    // Steps of 240 ticks or more get lines on the beats, shorter ones every fourth step. Lines on
    // a bar are lighter, or on every fourth bar once a step is at least a bar long.
    int64_t unit = p.step >= 240 ? p.beat : 4 * p.step, group = p.step < p.bar ? p.bar : 4 * p.bar;
    for (int k = 0; k < 16; k++) {
      int64_t tick = p.step * (p.page_start + k);
      if (tick % unit == 0 && tick < p.seq) c.vline(29 + 18 * k, 48, 204, tick % group == 0 ? kGrey : kDarkGrey);
    }
    // An end that falls exactly on the page's right edge still counts: 16 steps give e = 288 and a
    // red line at 316 and 317.
    if (p.seq >= p.page_tick && p.seq <= p.page_tick + 16 * p.step) {
      int e = int((p.seq - p.page_tick) * 18 / p.step);
      c.fill(28 + e, 48, 29 + e, 204, kRed);
    }
  }
  if (in.zoom && hl >= 0) {
    int t = g.top[hl] - 1, b = g.bottom[hl] - 1;
    c.box(0, t, 317, b, cursor_colour);
  }

  // the knob gesture waiting to be committed, and the value gesture's rows
  const bool ours = s.pv_commit[0] == in.pvg_serial;
  // The preview stops once the snapshot reports this gesture as ended, recognised by its serial
  // number.
  const bool knob = in.gesture_preview && !(ours && s.pv_commit[3] != 0);
  // What the handler has already written is subtracted, because the cells in the snapshot include
  // it: a nudge of 30 with 10 written previews another 20. Without this the cells would jump ahead
  // during a gesture.
  const pending kp = {step_clamp(in.pvg_nudge, -kTickLimit, kTickLimit) -
                          (ours ? step_clamp(s.pv_commit[1], -kTickLimit, kTickLimit) : 0),
                      step_clamp(in.pvg_len, -kTickLimit, kTickLimit) -
                          (ours ? step_clamp(s.pv_commit[2], -kTickLimit, kTickLimit) : 0),
                      in.pvg_vel};
  const int64_t gesture_page = int64_t(in.pvg_page) * 16;
  const int cursor_col = int(step_clamp(int64_t(in.cursor) - p.page_start, -1, 16));
  const bool gesture_here = knob && in.pvg_rows == 0 && gesture_page == p.page_start && in.pvg_row == hl;
  const bool marks = s.value_number == in.vg_serial;
  // The value preview begins once the gesture has started and lasts until it is committed, or
  // longer while the snapshot still carries marks for it.
  const bool value = spread && in.vg_started == in.vg_serial && (in.vg_committed != in.vg_serial || marks);
  const int64_t value_page = int64_t(in.vg_zoom_page) * 16;

  if (hl >= 0) {
    int top = g.top[hl], bottom = g.bottom[hl] - 2;
    if (gesture_here) {
      uint32_t mask = uint32_t(in.pvg_cols) & 0xffff;
      // An empty column mask means the gesture acts on the cursor's own column.
      if (!mask && cursor_col >= 0 && cursor_col < 16) mask = 1u << cursor_col;
      for (int k = 0; k < 16; k++)
        if (mask >> k & 1) {
          c.box(30 + 18 * k, top, 46 + 18 * k, bottom, kWhite);
          c.box(31 + 18 * k, top + 1, 45 + 18 * k, bottom - 1, kWhite);
        }
    } else if (cursor_col >= 0 && cursor_col < 16) {
      c.box(30 + 18 * cursor_col, top, 46 + 18 * cursor_col, bottom, cursor_colour);
    }
  }
  // Staged before the return below, so the line's data is refreshed even when the step has no
  // length.
  stage_line(204, -1, -1, 0, 0, 0, p.step, p.page_tick);
  // The code from here on divides by the step.
  if (p.step <= 0) return;

  // The step a cell counts for is found after snapping, so a note just ahead of a grid line
  // belongs to the step it is heard on.
  auto step_of = [&](int64_t offset) {
    return p.page_start + stepscr_floor_div(step_snapped(s, p.page_tick + offset) - p.page_tick, p.step);
  };
  auto in_knob_scope = [&](int row, int64_t abs_step) {
    // With a row mask the gesture covers those rows over a range of steps on any page. Without one
    // it is tied to one row and to the page it began on.
    if (in.pvg_rows) return (in.pvg_rows >> (window_start + row) & 1) && abs_step >= in.pvg_first && abs_step <= in.pvg_last;
    if (row != in.pvg_row || gesture_page != p.page_start) return false;
    int64_t col = abs_step - p.page_start;
    if (col < 0 || col > 15) return false;
    return in.pvg_cols & 0xffff ? (in.pvg_cols >> col & 1) != 0 : abs_step == in.cursor;
  };
  auto in_value_scope = [&](const step_cell& cell, int64_t abs_step) {
    // Marks identify the cells themselves, so they win over any row and step range. Without them
    // the rows are relative to the scroll at the start of the gesture and mean nothing at another
    // one.
    if (marks) return cell.marked != 0;
    if (in.vg_scroll != s.view_bank) return false;
    if (in.vg_rows) return (in.vg_rows >> (window_start + cell.row) & 1) && abs_step >= in.vg_first && abs_step <= in.vg_last;
    int64_t col = abs_step - p.page_start;
    return cell.row == in.vg_zoom_row && value_page == p.page_start && col >= 0 && col < 16 &&
           (in.vg_zoom_cols >> col & 1);
  };

  // the value gesture moves whole rows, as far as the value range lets every one of them go
  int64_t rows_by = 0;
  if (value) {
    int64_t amount = step_clamp(in.vg_amount, -1024, 1024) - (marks ? step_clamp(s.value_written, -1024, 1024) : 0);
    int lo = s.spread_mode == 1 ? -1 : -117, hi = s.spread_mode == 1 ? int(step_clamp(s.slices, 0, 1024)) - 1 : 123;
    // The inverted start values show when no cell is in scope; low then stays above high and
    // rows_by remains 0.
    int64_t low = INT64_MAX, high = INT64_MIN;
    const int n = int(step_clamp(s.cell_count, 0, kCells));
    for (int i = 0; i < n; i++) {
      const step_cell& cell = s.cells[i];
      if (cell.row < 0 || cell.row >= rows ||
          !in_value_scope(cell, step_of(step_clamp(cell.offset, -kTickLimit, kTickLimit))))
        continue;
      low = std::min<int64_t>(low, value_of(cell.row)), high = std::max<int64_t>(high, value_of(cell.row));
    }
    // The group moves as one, so its outermost rows set the limit: values 3..7 under a top of 10
    // rise by 3 at most. The bounds always include 0, which keeps std::clamp valid even if a value
    // already lies outside the range.
    if (low <= high) rows_by = std::clamp(amount, std::min<int64_t>(lo - low, 0), std::max<int64_t>(hi - high, 0));
  }

  // Room for every cell of both passes, each of which adds at most one entry.
  drawn kept[kCells + kPreviews];
  int kept_n = 0;
  const bool frames_moving = knob || value;
  // The second pass goes through the preview cells, which are drawn only if the gesture moves
  // them.
  for (int pass = 0; pass < 2; pass++) {
    const step_cell* cells = pass ? s.preview : s.cells;
    const int n = int(step_clamp(pass ? s.preview_count : s.cell_count, 0, pass ? kPreviews : kCells));
    for (int i = 0; i < n; i++) {
      const step_cell& cell = cells[i];
      if (cell.row < 0 || cell.row >= rows) continue;
      step_cell d = place_of(cell);
      int64_t snapped = step_snapped(s, p.page_tick + d.offset) - p.page_tick;
      int64_t abs_step = p.page_start + stepscr_floor_div(snapped, p.step);
      bool selected = sel && (in.sel_rows >> (window_start + cell.row) & 1) && abs_step >= in.sel_first && abs_step <= in.sel_last;
      bool at_cursor = cell.row == hl && abs_step == in.cursor;
      // Counted with the values before the gesture. The distance is measured from the snapped
      // step, so it can be negative: offset 230 on a 240 grid snaps to step 1 and gives -10.
      if (!pass) counts(cell, at_cursor, selected, d.offset - stepscr_floor_div(snapped, p.step) * p.step, out);
      bool moving = false;
      if (knob && in_knob_scope(cell.row, abs_step)) {
        apply(kp, &d);
        // The start is held within the sequence, from tick 0 to its last tick.
        int64_t tick = std::clamp(p.page_tick + d.offset, int64_t(0), std::max<int64_t>(p.seq - 1, 0));
        d.offset = tick - p.page_tick;
        moving = true;
      }
      if (value && !pass && in_value_scope(cell, abs_step)) {
        d.row = int32_t(d.row + rows_by);
        moving = true;
      }
      if (pass && !moving) continue;
      // Cells moved out of the shown rows count here too, as the check that skips drawing them
      // comes later.
      if (moving) moved(d, out);
      int x1, x2, y1, y2;
      if (d.row < 0 || d.row >= rows ||
          !stepscr_cell_rect(d, p.step, g.top[d.row], g.bottom[d.row], &x1, &x2, &y1, &y2))
        continue;
      bool lit = d.row == hl;
      // The mute state and the highlight are those of the row the cell is moved to, not the one it
      // came from.
      uint32_t colour =
          cell.silent || s.row_muted[d.row] ? (lit ? kSilentLit : kSilentDim) : stepscr_pv_colour(d.velocity, lit);
      bar(c, x1, x2, y1, y2, colour, step_snapped(s, p.page_tick + d.offset) < p.page_tick);
      // Frames follow one thing at a time: the cells a gesture moves, else the selection, else the
      // cell at the cursor.
      bool framed = frames_moving ? moving : sel ? selected : at_cursor;
      kept[kept_n++] = {int16_t(x1), int16_t(x2), int16_t(y1), int16_t(y2), framed, uint8_t(cell.overlap != 0)};
    }
  }
  if (knob) out->moving = 1;
  // Frames wait until all bars are drawn, as a later bar would otherwise cover them. The overlap
  // marks come last, on top of both.
  for (int i = 0; i < kept_n; i++)
    if (kept[i].framed) stepscr_frame_rect(c, kept[i].x1, kept[i].y1, kept[i].x2, kept[i].y2);
  for (int i = 0; i < kept_n; i++)
    if (kept[i].overlap) {
      // On a cell narrower than 4 pixels the mark goes to its right instead of hiding it, and x is
      // limited so it stays on the page.
      int x = kept[i].x2 - kept[i].x1 + 1 < 4 ? kept[i].x2 + 3 : kept[i].x2 - 2;
      plus(c, std::min(x, 315), kept[i].y1 + 2);
    }
  // -1 tells the reader there is no selection, as distinct from one that holds no notes.
  if (!sel) out->selection_notes = -1;
  if (hl >= 0) {
    out->cursor_row = hl;
    stepscr_row_label(out->row_name, s, value_of(hl));
    out->cursor_tick = step_clamp(in.cursor, -(1 << 20), 1 << 20) * p.step;
    out->cursor_on_page = cursor_col >= 0 && cursor_col < 16;
  }
}

// ---- Track View ----

void track_view(const step_canvas& c, const step_snapshot& s, const step_input& in, const step_page& p,
                step_grid_out* out) {
  // A track being picked in the snapshot takes precedence over the cursor from the input.
  const int cursor_track = s.pick_track >= 0 ? s.pick_track : in.tv_cursor;
  step_row_geom g;
  stepscr_tv_rows(s, cursor_track, in.tv_bottom, &g);
  // The last row may be the one for a new track. Rows from real onwards have no track data behind
  // them.
  const int n = g.count, real = n - g.extra, first = int(step_clamp(s.first_row, 0, kRows));
  const int cr = g.cursor_row;
  if (n == 0) {
    stage_line(g.rows_bottom - 2, -1, -1, 0, 0, 0, p.step, p.page_tick);
    return;
  }
  const int64_t step = p.step, P0 = p.page_tick;
  const int64_t from = step_clamp(in.tv_from, -kTickLimit, kTickLimit),
                to = step_clamp(in.tv_to, -kTickLimit, kTickLimit);
  for (int k = 0; k < n; k++) {
    int top = g.top[k], bottom = g.bottom[k], h = bottom - top, track = first + k;
    if (h >= 2)
      for (int i = 0; i < 16; i++) {
        int x1 = 30 + 18 * i, x2 = 46 + 18 * i;
        int64_t tick = P0 + i * step;
        // A column is lit when any part of it lies in the range: with 240-tick steps and a range
        // from tick 100, column 0 passes because 0 > 100 - 240. The mask has 32 bits, hence the
        // track check before the shift.
        if (p.valid && tick >= p.seq)
          hatch(c, x1, top, x2, bottom - 2);
        else if (in.tv_sel && track < 32 && (uint32_t(in.tv_mask) >> track & 1) && tick > from - step && tick < to)
          c.fill(x1, top, x2, bottom - 2, kSelected);
        else
          c.fill(x1, top, x2, bottom - 2, k % 2 ? kFillOdd : kFillEven);
      }
    char label[16];
    if (k >= real)
      snprintf(label, sizeof label, "T%02d+", track + 1);
    else if (s.row_name[k][0])
      snprintf(label, sizeof label, "%.4s", s.row_name[k]);
    else
      snprintf(label, sizeof label, "T%02d", track + 1);
    int base = g.label_base[k];
    if (k == cr) {
      uint32_t box = in.padbank_held ? kRed : kWhite;
      // On a low row the box fills the row; on a higher one it just surrounds the text.
      if (h < 19)
        c.fill(1, top, 27, bottom - 2, box);
      else
        c.fill(1, base - 12, 27, base + 1, box);
      c.text(2, base, label, kBlack, h < 19 ? g.label_size[k] : 704, true);
    } else {
      c.text(2, base, label, k < real && s.row_has[k] ? kGrey : kDarkGrey, g.label_size[k], true);
    }
  }
  const int line_end = g.rows_bottom - 3;
  if (step > 0 && line_end >= 48) {
    // Here each step has a line, and the lighter ones fall on every fourth step, on the bars, or
    // on every fourth bar, depending on the step length.
    int64_t group = step < 240 ? 4 * step : step < p.bar ? p.bar : 4 * p.bar;
    for (int k = 1; k < 16; k++) c.vline(29 + 18 * k, 48, line_end, (P0 + k * step) % group == 0 ? kGrey : kDarkGrey);
    if (p.seq >= P0 && p.seq <= P0 + 16 * step) {
      int e = int((p.seq - P0) * 18 / step);
      c.fill(28 + e, 48, 29 + e, line_end, kRed);
    }
  }
  const int64_t cursor_tick = step_clamp(in.tv_cursor_tick, -kTickLimit, kTickLimit);
  int rl = -1, rr = -1, rt = 0, rb = 0;
  const uint32_t cursor_colour = in.tv_sel == 1 ? kOrange : kWhite;
  if (cr >= 0 && step > 0 && cursor_tick >= P0 && cursor_tick < P0 + 16 * step) {
    // The cursor is placed by its tick, not by a column number, so it can stand between two
    // columns when its tick is off the page's steps.
    int x = int((cursor_tick - P0) * 18 / step);
    rl = 30 + x, rr = 46 + x, rt = g.top[cr], rb = g.bottom[cr] - 2;
    c.box(rl, rt, rr, rb, cursor_colour);
  }
  stage_line(g.rows_bottom - 2, rl, rr, rt, rb, cursor_colour, step, P0);
  if (cr >= 0) {
    out->cursor_row = cr;
    snprintf(out->row_name, sizeof out->row_name, cr >= real ? "new track T%02d" : "T%02d", first + cr + 1);
    out->cursor_tick = cursor_tick;
    out->cursor_on_page = step > 0 && cursor_tick >= P0 && cursor_tick < P0 + 16 * step;
  }
  if (!p.valid || step <= 0) return;

  const bool ours = s.tv_nudge[0] == in.tvg_serial;
  const bool ended = ours && s.tv_nudge[3] != 0;
  const bool moving_on = in.tvg_preview && !ended;
  // When the snapshot has marked the gesture's cells, the marks decide which ones move; otherwise
  // the track mask and the tick range do.
  const bool picked = ours && s.tv_nudge[4] != 0 && !ended;
  const pending kp = {
      step_clamp(in.tvg_nudge, -kTickLimit, kTickLimit) -
          (ours ? step_clamp(s.tv_nudge[1], -kTickLimit, kTickLimit) : 0),
      step_clamp(in.tvg_len, -kTickLimit, kTickLimit) - (ours ? step_clamp(s.tv_nudge[2], -kTickLimit, kTickLimit) : 0),
      in.tvg_vel};
  const int64_t gfrom = step_clamp(in.tvg_from, -kTickLimit, kTickLimit),
                gto = step_clamp(in.tvg_to, -kTickLimit, kTickLimit);
  const bool selection = in.tv_sel != 0;
  drawn kept[kCells + kPreviews];
  int kept_n = 0;
  for (int pass = 0; pass < 2; pass++) {
    const step_cell* cells = pass ? s.preview : s.cells;
    const int count = int(step_clamp(pass ? s.preview_count : s.cell_count, 0, pass ? kPreviews : kCells));
    for (int i = 0; i < count; i++) {
      const step_cell& cell = cells[i];
      // Leaves out the new-track row as well, whose lanes, colour and mute state are not filled by
      // a track.
      if (cell.row < 0 || cell.row >= real) continue;
      const int track = first + cell.row;
      const bool in_mask = track < 32;
      step_cell d = place_of(cell);
      int64_t tick = step_snapped(s, P0 + d.offset);
      if (!pass) {
        bool at_cursor = cell.row == cr && tick >= cursor_tick && tick < cursor_tick + step;
        bool selected = selection && in_mask && (uint32_t(in.tv_mask) >> track & 1) && tick >= from && tick < to;
        counts(cell, at_cursor, selected, 0, out);
      }
      bool moving =
          moving_on &&
          (picked ? cell.marked != 0 : in_mask && (uint32_t(in.tvg_mask) >> track & 1) && tick >= gfrom && tick < gto);
      if (pass && !moving) continue;
      if (moving) {
        apply(kp, &d);
        moved(d, out);
      }
      int x1, x2;
      if (!columns(d, step, &x1, &x2)) continue;
      int lanes = int(step_clamp(s.row_lanes[cell.row], 0, 128));
      int lane = int(step_clamp(cell.note, 0, std::max(lanes - 1, 0)));
      // Turns the lanes over when Pad View has its first pad at the bottom, so both views run the
      // same way. With 4 lanes, lane 0 becomes 3.
      if (in.pv_bottom) lane = std::max(lanes - 1, 0) - lane;
      int y1, y2;
      stepscr_tv_bar(g.top[cell.row], g.bottom[cell.row], lanes, lane, &y1, &y2);
      // Silence or a muted row beats the track's colour, and a track colour of 0 means it has
      // none, so the palette is used.
      uint32_t base = cell.silent || s.row_muted[cell.row] ? kSilentLit
                      : s.row_colour[cell.row]             ? s.row_colour[cell.row] & 0xffffff
                                                           : kPalette[(cell.row + first) % 8];
      // Velocity shows only on the cursor's row, from 0.4 to full brightness; other rows have a
      // fixed 0.55.
      float brightness = cell.row == cr ? 0.4f + 0.6f * std::clamp(d.velocity, 0.0f, 1.0f) : 0.55f;
      bar(c, x1, x2, y1, y2, stepscr_tv_colour(base, brightness), step_snapped(s, P0 + d.offset) < P0);
      if (moving) kept[kept_n++] = {int16_t(x1), int16_t(x2), int16_t(y1), int16_t(y2), 1, 0};
    }
  }
  if (moving_on) out->moving = 1;
  for (int i = 0; i < kept_n; i++) stepscr_frame_rect(c, kept[i].x1, kept[i].y1, kept[i].x2, kept[i].y2);
  if (!selection) out->selection_notes = -1;
}

}  // namespace

int64_t step_unit(const step_snapshot& s) {
  int64_t step = s.step_ticks, tc = s.tc_ticks;
  // The snapping unit is the finer grid if it divides the step evenly: step 240 with grid 60 gives
  // 60, while grid 160 does not fit and gives 240.
  return tc > 0 && tc < step && step % tc == 0 ? tc : step;
}

int64_t step_snapped(const step_snapshot& s, int64_t tick) {
  int64_t unit = step_unit(s);
  if (unit <= 0 || unit > kTickLimit) return tick;
  // Rounds to the nearest unit, halves upward: on 240, tick 350 becomes 240 and tick 360 becomes
  // 480. A unit of zero or less, or one beyond the limit, leaves the tick as it is.
  return unit * stepscr_floor_div(tick + unit / 2, unit);
}

void stepscr_pv_rows(const step_snapshot& s, int pv_bottom, step_row_geom* g) {
  *g = {};
  const int rows = int(step_clamp(s.rows, 0, kRows));
  const bool up = pv_bottom || s.spread_mode == 2;
  g->count = rows;
  g->cursor_row = -1;
  g->rows_bottom = rows ? kTop + kHeight : kTop;
  for (int j = 0; j < rows; j++) {
    int i = up ? rows - 1 - j : j;
    // Multiplying before dividing spreads the remainder, so bands meet without gaps and end
    // exactly at 206. 16 rows come out 9 or 10 pixels high.
    g->top[j] = kTop + i * kHeight / rows;
    g->bottom[j] = kTop + (i + 1) * kHeight / rows;
    int h = g->bottom[j] - g->top[j];
    g->label_base[j] = label_base(g->top[j], h);
    g->label_size[j] = h < 12 ? 640 : 704;
  }
}

void stepscr_tv_rows(const step_snapshot& s, int cursor_track, int tv_bottom, step_row_geom* g) {
  *g = {};
  const int count = int(step_clamp(s.track_count, 0, kRows)), first = int(step_clamp(s.first_row, 0, kRows));
  const int rows = int(step_clamp(s.rows, 0, kRows));
  const int shown = std::clamp(count - first, 0, rows);
  // The new-track row appears only when the pick is one past the last track, that last track is in
  // view and a row is free below it.
  const int extra = shown < rows && s.pick_track == count && first + shown == count ? 1 : 0;
  const int n = shown + extra;
  g->count = n, g->extra = extra, g->cursor_row = -1, g->rows_bottom = kTop;
  if (n == 0) return;
  const int cr = cursor_track - first >= 0 && cursor_track - first < n ? cursor_track - first : -1;
  int height[kRows + 1], sum = 0;
  for (int k = 0; k < n; k++) {
    // With 8 to 10 rows the cursor's row is raised to 22 pixels and the others share the remaining
    // 136. Eight rows give 22 + 7 * 19 = 155.
    height[k] = n >= 8 && n <= 10 && cr >= 0 ? (k == cr ? 22 : 136 / (n - 1)) : kHeight / n;
    sum += height[k];
  }
  int y = kTop;
  for (int d = 0; d < n; d++) {
    int k = tv_bottom ? n - 1 - d : d;
    // The pixels lost in the division go one each to the topmost rows, three of them in the
    // eight-row case, so the rows fill the full height.
    int h = height[k] + (d < kHeight - sum ? 1 : 0);
    g->top[k] = y, g->bottom[k] = y + h;
    g->label_base[k] = g->top[k] + std::max(0, (h + (h < 12) - 9) / 2) - (h < 12) + 8;
    g->label_size[k] = h < 12 ? 640 : 704;
    y += h;
  }
  g->rows_bottom = y;
  g->cursor_row = cr;
}

int stepscr_cell_rect(const step_cell& c, int64_t step, int band_top, int band_bottom, int* x_from, int* x_to,
                      int* y_top, int* y_bottom) {
  // Returns 0 for a cell off the page, and then the vertical outputs are not set, so callers must
  // test the result first.
  if (!columns(place_of(c), step, x_from, x_to)) return 0;
  // The bar takes about half the band: 19 pixels give a bar of 10, starting 4 below the top. In
  // very low bands it is 2 pixels high.
  int g = band_bottom - band_top, b = g * 10 / 19;
  if (b < 3) b = 2;
  *y_top = band_top + (g - 1 - b) / 2;
  *y_bottom = *y_top + b - 1;
  return 1;
}

void stepscr_tv_bar(int row_top, int row_bottom, int lanes, int lane, int* top, int* bottom) {
  int h = row_bottom - row_top;
  // Lanes are drawn separately only if each gets 5 pixels or more. A 39-pixel row with 4 lanes has
  // 9 each and bars of 8; with 8 lanes it would have 4, so all notes share one centred bar.
  if (lanes >= 2 && (h - 3) / lanes >= 5) {
    int l = (h - 3) / lanes, b = std::min(l, 11) - 1;
    *top = row_top + 1 + std::clamp(lane, 0, lanes - 1) * l + (l - b) / 2;
    *bottom = *top + b - 1;
    return;
  }
  int b = std::min(10, std::max(h - 1, 3) - 1);
  *top = row_top + (h - b) / 2;
  *bottom = *top + b - 1;
}

uint32_t stepscr_pv_colour(float velocity, int highlighted) {
  float v = std::clamp(velocity_of(velocity), 0.0f, 1.0f);
  // Picks the gradient section: 0.5 gives 1.5, halfway from the second stop to the third. The
  // limit of 2 lets velocity 1 end on the last stop instead of reading past the array.
  int s = std::min(2, int(std::floor(3 * v)));
  float f = 3 * v - s, brightness = highlighted ? 1.0f : 0.55f;
  uint32_t out = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    float a = float(kStops[s] >> shift & 0xff), b = float(kStops[s + 1] >> shift & 0xff);
    out |= uint32_t((a + (b - a) * f) * brightness + 0.5f) << shift;
  }
  return out;
}

uint32_t stepscr_tv_colour(uint32_t base, float brightness) {
  brightness = std::clamp(velocity_of(brightness), 0.0f, 1.0f);
  uint32_t out = 0;
  // Scales each colour byte and drops the fraction: 0x80 at 0.55 is 70.4 and becomes 70.
  for (int shift = 16; shift >= 0; shift -= 8) out |= uint32_t(float(base >> shift & 0xff) * brightness) << shift;
  return out;
}

// Clears the results first, so a view that returns early leaves zeros and a cursor row of -1. Both
// views work from the same page data, and any view other than 1 is drawn as Pad View.
void stepscr_grid(const step_canvas& c, const step_snapshot& s, const step_input& in, step_grid_out* out) {
  *out = {};
  out->cursor_row = -1;
  step_page p;
  stepscr_page_of(s, in, &p);
  if (in.view == 1)
    track_view(c, s, in, p, out);
  else
    pad_view(c, s, in, p, out);
}
