// The step screen's drawing: its texts, its geometry and colours, the pad lights, and frames drawn
// into region 23's buffer at both builds' heights, with the stand-in's font.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/builds/build.h"
#include "sequencer/stepscr/stepscr_state.h"
#include "ui/text.h"

namespace {

const std::vector<unsigned char>& font() {
  static std::vector<unsigned char> bytes = [] {
    std::ifstream in(FONT_FILE, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
  }();
  return bytes;
}

// A quiet input: Pad View, nothing held, no gesture, no selection.
step_input quiet_input() {
  step_input in{};
  in.bar_ticks = 3840, in.beat_ticks = 960;
  in.sel_bank = -1, in.bank_kept = 0;
  in.vg_started = -1, in.vg_committed = -1, in.vg_zoom_row = -1;
  in.humanize_memory[3] = -1;
  return in;
}

// One bar of 16 steps of 240 ticks over four bars, 16 pad rows, page 0.
std::unique_ptr<step_snapshot> pad_page() {
  auto s = std::make_unique<step_snapshot>();
  *s = {};
  s->valid = 1, s->rows = 16, s->step_ticks = 240, s->tc_ticks = 240, s->seq_ticks = 4 * 3840;
  s->seq_index = 0, s->seq_count = 4, s->track_number = 1, s->cursor_row = 0;
  s->pv_commit[0] = -1, s->tv_nudge[0] = -1, s->value_number = -1;
  return s;
}

step_cell note(int row, int64_t offset, int64_t length, float velocity) {
  step_cell c{};
  c.row = row, c.offset = offset, c.length = length, c.span = length, c.velocity = velocity, c.count = 1;
  c.last_offset = offset;
  return c;
}

// The renderer finds the stock font at its offset from the stock base: the base is put that far
// before the font file's bytes.
class StepRender : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(text_init(uintptr_t(font().data()) - this_build.off[SYM_stock_font]), 0); }

  std::unique_ptr<step_snapshot> s = pad_page();
  step_input in = quiet_input();
  std::vector<uint32_t> px = std::vector<uint32_t>(kStepGridWidth * kStepGridHeight);
  int pos_x = 0, pos_w = 0;

  void add(const step_cell& c) { s->cells[s->cell_count++] = c; }
  int render(std::vector<uint32_t>* into = nullptr, int height = kStepGridHeight) {
    std::vector<uint32_t>& b = into ? *into : px;
    b.resize(size_t(kStepGridWidth) * height);
    return stepscr_render_with(b.data(), kStepGridWidth, height, *s, in, &pos_x, &pos_w);
  }
  // a screen pixel of the 236-row buffer
  uint32_t at(int x, int y) const { return px[size_t(y - 4) * kStepGridWidth + x]; }
  int count(int x1, int y1, int x2, int y2, uint32_t colour) const {
    int n = 0;
    for (int y = y1; y <= y2; y++)
      for (int x = x1; x <= x2; x++) n += at(x, y) == colour;
    return n;
  }
};

// ---- texts ----

TEST(StepRenderText, GridNamesTheStepByNoteValueBarOrTicks) {
  struct row {
    int64_t step, bar;
    const char* text;
  } rows[] = {{160, 3840, "1/16T"},  {640, 3840, "1/4T"},   {240, 3840, "1/16"},
              {3840, 3840, "1/1"},   {7680, 3840, "2 Bar"}, {7680, 3360, "2/1"},
              {6720, 3360, "2 Bar"}, {100, 3840, "100 t"},  {0, 3840, "0 t"}};
  for (const row& r : rows) {
    char out[24];
    stepscr_grid_text(out, sizeof out, r.step, r.bar);
    EXPECT_STREQ(out, r.text) << r.step << " in a bar of " << r.bar;
  }
}

TEST_F(StepRender, ScopeNamesThePadsAndTheRange) {
  char out[64];
  stepscr_scope_text(out, sizeof out, *s, in);
  EXPECT_STREQ(out, "All pads, Bar 1-4");
  in.pv_sel = 2, in.sel_bank = in.bank_kept = 1;
  struct row {
    int rows, first, last;
    const char* text;
  } rows[] = {{1 << 2, 16, 31, "B03, Bar 2"},
              {0xf, 4, 7, "B01-B04, 1.2.1-1.2.4"},
              {0x5 | 1 << 9, 0, 0, "3 pads, 1.1.1-1.1.1"},
              {0x3, 8, 39, "B01-B02, 1.3.1-3.2.4"}};
  for (const row& r : rows) {
    in.sel_rows = r.rows, in.sel_first = r.first, in.sel_last = r.last;
    stepscr_scope_text(out, sizeof out, *s, in);
    EXPECT_STREQ(out, r.text);
  }
  in.sel_bank = 2;  // a selection of another bank is none
  stepscr_scope_text(out, sizeof out, *s, in);
  EXPECT_STREQ(out, "All pads, Bar 1-4");
  s->valid = 0;
  stepscr_scope_text(out, sizeof out, *s, in);
  EXPECT_STREQ(out, "All pads");
}

TEST(StepRenderText, SummarySaysWhereTheCursorIsAndWhatItHolds) {
  struct row {
    int64_t tick, step;
    int notes, silent, selection;
    float velocity;
    const char* text;
  } rows[] = {{3840 + 480, 240, 1, 0, -1, 100 / 127.0f, "T03, bar 2 step 3: velocity 100"},
              {480, 240, 1, 1, -1, 0.5f, "T03, bar 1 step 3: muted, velocity 64"},
              {0, 3840, 2, 1, -1, 1, "T03, bar 1: 2 muted notes"},
              {0, 240, 3, 0, -1, 1, "T03, bar 1 step 1: 3 notes"},
              {0, 240, 0, 0, -1, 1, "T03, bar 1 step 1: empty"},
              {0, 240, 0, 0, 1, 1, "T03, bar 1 step 1: selection, 1 note"},
              {0, 240, 0, 0, 0, 1, "T03, bar 1 step 1: selection, 0 notes"},
              {15360, 240, 1, 0, -1, 1, "T03, bar 5 step 1: after the end"}};
  for (const row& r : rows) {
    char out[161];
    stepscr_summary_text(out, sizeof out, "T03", r.tick, r.step, 15360, r.notes, r.silent, r.selection, r.velocity,
                         3840);
    EXPECT_STREQ(out, r.text);
  }
}

// The header keeps its texts apart: the room left goes three ways, else "Grid " goes, else the
// position.
TEST_F(StepRender, HeaderDropsTheGridWordThenThePosition) {
  in.position = 3840 + 960 + 5;
  int states[3] = {};
  std::string kind = "PAD";
  for (int n = 0; n < 13; n++, kind += "W") {  // kind labels of up to 15 characters
    step_header h;
    stepscr_header_layout(*s, in, kind.c_str(), 0, &h);
    int a = text_width(kind.c_str(), 768) + 8 + text_width("S01", 768) + text_width("  T01", 768);
    EXPECT_EQ(h.seq_x, text_width(kind.c_str(), 768) + 8);
    int bars_end = h.bars_x + text_width(h.bars, 704);
    int b = a + text_width("Bar 1", 704), pw = text_width("002.02.005", 704);
    bool prefix = std::string(h.grid).rfind("Grid ", 0) == 0;
    EXPECT_STREQ(h.bars, "Bar 1");
    EXPECT_EQ(h.grid_x + text_width(h.grid, 704), 317);
    if (317 - text_width("Grid 1/16", 704) - b - pw > 17) {
      EXPECT_TRUE(prefix);
      EXPECT_STREQ(h.position, "002.02.005");
      states[0]++;
    } else if (317 - text_width("1/16", 704) - b - pw > 17) {
      EXPECT_STREQ(h.grid, "1/16");
      EXPECT_EQ(h.position_w, pw);
      states[1]++;
    } else {
      EXPECT_STREQ(h.grid, "1/16");
      EXPECT_EQ(h.position_w, 0);
      states[2]++;
      if (h.grid_x - b < 0) break;
      EXPECT_LE(bars_end, h.grid_x);
      continue;
    }
    // a third of the room before the bars and after the position, the rest between them
    EXPECT_GE(h.bars_x, a);
    EXPECT_EQ(h.bars_x - a, h.grid_x - (h.position_x + h.position_w));
    EXPECT_GE(h.position_x - bars_end, h.bars_x - a);
    EXPECT_LE(h.position_x - bars_end, h.bars_x - a + 2);
  }
  EXPECT_GT(states[0], 0);
  EXPECT_GT(states[1], 0);
  EXPECT_GT(states[2], 0);
}

TEST_F(StepRender, HeaderNumbersFollowTheHeldButtons) {
  step_header h;
  s->seq_index = 2, s->seq_count = 4, s->track_number = 3;
  stepscr_header_layout(*s, in, "PAD", 3840, &h);
  EXPECT_STREQ(h.seq, "S03");
  EXPECT_EQ(h.seq_colour, 0xffbb00u);
  EXPECT_STREQ(h.track, "  T03");
  EXPECT_STREQ(h.bars, "Bar 2");
  in.seq_held = 1, in.seq_pick = 5, in.padbank_held = 1;
  stepscr_header_layout(*s, in, "PAD", 3840, &h);
  EXPECT_STREQ(h.seq, "S04");  // kept at the last sequence
  EXPECT_EQ(h.seq_colour, 0xd31145u);
  EXPECT_EQ(h.track_colour, 0xd31145u);
  in.seq_pick = -9;
  stepscr_header_layout(*s, in, "TRK", 0, &h);
  EXPECT_STREQ(h.seq, "S01");
  EXPECT_STREQ(h.track, "");
  // a page that passes the sequence's end names the bars up to the end only
  s->step_ticks = 960, s->seq_ticks = 5 * 3840 + 960;
  stepscr_header_layout(*s, in, "TRK", 4 * 3840, &h);
  EXPECT_STREQ(h.bars, "Bar 5-6");
}

// ---- the knob row ----

TEST_F(StepRender, KnobRowShowsTheGestureOrTheCursorCell) {
  step_knob k[3];
  step_grid_out g{};
  g.selection_notes = -1;
  in.view = 1, s->step_ticks = 960;
  stepscr_knob_row(*s, in, g, k);
  EXPECT_STREQ(k[0].name, "Nudge");
  EXPECT_STREQ(k[0].value, "");
  EXPECT_FLOAT_EQ(k[0].fraction, 0.5f);
  EXPECT_STREQ(k[1].value, "");
  EXPECT_LT(k[1].fraction, 0);
  EXPECT_STREQ(k[2].value, "");

  in.tvg_preview = 1, in.tvg_serial = 4, in.tvg_nudge = 120;
  g.moved = 2, g.moved_length = 1440, g.moved_velocity = 0.5f;
  stepscr_knob_row(*s, in, g, k);
  EXPECT_STREQ(k[0].value, "+120");
  EXPECT_FLOAT_EQ(k[0].fraction, 0.5625f);
  EXPECT_STREQ(k[1].value, "1.50");
  EXPECT_FLOAT_EQ(k[1].fraction, 1440 / 15360.0f);
  EXPECT_STREQ(k[2].name, "Velocity");
  EXPECT_STREQ(k[2].value, "64");
  s->tv_nudge[0] = 4, s->tv_nudge[3] = 1;  // ended: the whole shift was written
  stepscr_knob_row(*s, in, g, k);
  EXPECT_STREQ(k[0].value, "");

  in.shift = 1, in.vg_active = 1, in.vg_amount = -12;
  stepscr_knob_row(*s, in, g, k);
  EXPECT_STREQ(k[0].name, "Fine");
  EXPECT_STREQ(k[1].name, "Ticks");
  EXPECT_STREQ(k[2].name, "Tune");
  EXPECT_STREQ(k[2].value, "-12");
  EXPECT_FLOAT_EQ(k[2].fraction, 0.25f);

  // Pad View: the cursor cell without a gesture
  in = quiet_input();
  s->step_ticks = 240;
  g = {};
  stepscr_knob_row(*s, in, g, k);
  EXPECT_STREQ(k[0].value, "");
  EXPECT_LT(k[0].fraction, 0);
  g.cursor_cell = 1, g.cursor_distance = 10, g.cursor_length = 480, g.cursor_velocity = 1;
  stepscr_knob_row(*s, in, g, k);
  EXPECT_STREQ(k[0].value, "+10");
  EXPECT_STREQ(k[1].value, "2");
  EXPECT_STREQ(k[2].value, "127");
  in.shift = 1, s->spread_mode = 1, in.vg_active = 1, in.vg_amount = 3;
  stepscr_knob_row(*s, in, g, k);
  EXPECT_STREQ(k[2].name, "Slice");
  EXPECT_STREQ(k[2].value, "+3");
  EXPECT_FLOAT_EQ(k[2].fraction, 19 / 32.0f);

  in = quiet_input();
  in.humanize = 1, in.humanize_values[0] = 25, in.humanize_values[5] = 30;
  stepscr_knob_row(*s, in, g, k);
  EXPECT_STREQ(k[0].name, "Timing");
  EXPECT_STREQ(k[0].value, "25%");
  EXPECT_FLOAT_EQ(k[0].fraction, 0.25f);
  in.shift = 1;
  stepscr_knob_row(*s, in, g, k);
  EXPECT_STREQ(k[1].name, "Eager");
  EXPECT_STREQ(k[1].value, "+30%");
  EXPECT_FLOAT_EQ(k[1].fraction, 0.65f);
  in.humanize_values[5] = -20;
  stepscr_knob_row(*s, in, g, k);
  EXPECT_STREQ(k[1].value, "-20%");
}

TEST_F(StepRender, KnobCellShortensVelocityAndDrawsItsBar) {
  const step_canvas c{px.data(), kStepGridWidth, kStepGridHeight, 4};
  stepscr_knob_cell(c, 2, "Velocity", "127", 0, 1.0f, 0, 0);
  uint32_t brightest = 0;
  for (int y = 208; y <= 224; y++)
    for (int x = 270; x <= 301; x++) brightest = std::max(brightest, at(x, y) & 0xff);
  EXPECT_GT(brightest, 0u);
  EXPECT_LE(brightest, 0x80u);  // the value is drawn beside the name, in grey
  EXPECT_EQ(count(228, 230, 301, 233, 0xffffff), 74 * 4);

  std::fill(px.begin(), px.end(), 0);
  stepscr_knob_cell(c, 0, "Nudge", "", 1, 0.5f, 0, 0);
  EXPECT_EQ(count(15, 230, 88, 233, 0xffffff), 4);  // the middle only
  EXPECT_EQ(at(15 + 37, 230), 0xffffffu);
  EXPECT_EQ(at(15 + 37, 228), 0x808080u);
  std::fill(px.begin(), px.end(), 0);
  stepscr_knob_cell(c, 1, "Length", "", 0, -1, 0, 0);
  EXPECT_EQ(count(121, 230, 194, 233, 0x45454d), 74 * 4);
}

// ---- geometry and colours ----

TEST_F(StepRender, PadRowsAndTheirOrder) {
  step_row_geom g;
  stepscr_pv_rows(*s, 0, &g);
  for (int j = 0; j < 16; j++) {
    int h = g.bottom[j] - g.top[j];
    EXPECT_TRUE(h == 9 || h == 10) << j;
    EXPECT_EQ(g.label_size[j], 640);
  }
  EXPECT_EQ(g.top[0], 48);
  EXPECT_EQ(g.bottom[15], 206);
  stepscr_pv_rows(*s, 1, &g);  // "1 Bottom": pad A01 on the lowest row
  EXPECT_EQ(g.bottom[0], 206);
  EXPECT_EQ(g.top[15], 48);
  char label[16];
  stepscr_row_label(label, *s, 0);
  EXPECT_STREQ(label, "A01");
  stepscr_row_label(label, *s, 127);
  EXPECT_STREQ(label, "H16");

  s->rows = 4;
  stepscr_pv_rows(*s, 0, &g);
  for (int j = 0; j < 4; j++) {
    int x1, x2, top, bottom, h = g.bottom[j] - g.top[j];
    ASSERT_TRUE(stepscr_cell_rect(note(j, 240, 480, 1), 240, g.top[j], g.bottom[j], &x1, &x2, &top, &bottom));
    EXPECT_EQ(x1, 48);
    EXPECT_EQ(x2, 82);
    EXPECT_EQ(bottom - top + 1, h == 39 ? 20 : 21);
    EXPECT_EQ(g.label_size[j], 704);
  }
  s->spread_mode = 2, s->spread_lo = -117, s->spread_hi = 123;  // tune rows: higher values on top
  stepscr_pv_rows(*s, 0, &g);
  EXPECT_EQ(g.bottom[0], 206);
  struct value {
    int mode, v;
    const char* text;
  } values[] = {{2, 3, "0"},   {2, 5, "+2"},   {2, -117, "-120"}, {1, -1, "Pad"},
                {1, 0, "S01"}, {1, 99, "100"}, {1, 200, ""}};
  s->spread_hi = 150;
  for (const value& v : values) {
    s->spread_mode = v.mode, s->spread_lo = v.mode == 1 ? -1 : -117;
    stepscr_row_label(label, *s, v.v);
    EXPECT_STREQ(label, v.text);
  }
}

TEST_F(StepRender, TrackRowHeights) {
  step_row_geom g;
  s->track_count = 9, s->first_row = 0, s->pick_track = -1;
  stepscr_tv_rows(*s, 1, 0, &g);
  ASSERT_EQ(g.count, 9);
  EXPECT_EQ(g.cursor_row, 1);
  for (int k = 0; k < 9; k++) EXPECT_EQ(g.bottom[k] - g.top[k], k == 1 ? 22 : 17) << k;
  EXPECT_EQ(g.rows_bottom, 206);

  s->track_count = 4;
  for (int bottom = 0; bottom < 2; bottom++)
    for (int cursor : {-1, 0, 3}) {
      stepscr_tv_rows(*s, cursor, bottom, &g);
      for (int k = 0; k < 4; k++) {
        bool top_two = bottom ? k >= 2 : k < 2;
        EXPECT_EQ(g.bottom[k] - g.top[k], top_two ? 40 : 39) << k << " cursor " << cursor;
      }
      EXPECT_EQ(bottom ? g.top[3] : g.top[0], 48);
    }

  // a PAD BANK pick of the track after the last adds its row
  s->pick_track = 4;
  stepscr_tv_rows(*s, 4, 0, &g);
  EXPECT_EQ(g.count, 5);
  EXPECT_EQ(g.extra, 1);
  EXPECT_EQ(g.cursor_row, 4);
  s->track_count = 0, s->pick_track = -1;
  stepscr_tv_rows(*s, 0, 0, &g);
  EXPECT_EQ(g.count, 0);
  EXPECT_EQ(g.rows_bottom, 48);
}

TEST(StepRenderGeometry, LanesFromEighteenPixels) {
  int top[3], bottom[3];
  for (int lane = 0; lane < 3; lane++) stepscr_tv_bar(100, 118, 3, lane, &top[lane], &bottom[lane]);
  EXPECT_EQ(top[0], 101);
  EXPECT_EQ(top[1], 106);
  EXPECT_EQ(top[2], 111);
  EXPECT_EQ(bottom[0] - top[0] + 1, 4);
  for (int lane = 0; lane < 3; lane++) {
    int t, b;
    stepscr_tv_bar(100, 117, 3, lane, &t, &b);  // 17 pixels: one bar for all notes
    EXPECT_EQ(t, 103);
    EXPECT_EQ(b, 112);
  }
}

TEST(StepRenderColour, VelocityGradientAndBrightness) {
  EXPECT_EQ(stepscr_pv_colour(1.0f, 1), 0xe02020u);
  EXPECT_EQ(stepscr_pv_colour(0.5f, 1), 0xff9d00u);  // half way from 0xffbb00 to 0xff7f00
  EXPECT_EQ(stepscr_pv_colour(0.0f, 1), 0xfff0a0u);
  EXPECT_EQ(stepscr_pv_colour(2.0f, 1), 0xe02020u);
  EXPECT_EQ(stepscr_pv_colour(1.0f, 0), 0x7b1212u);  // 0.55, rounded
  EXPECT_EQ(stepscr_tv_colour(0xd9944e, 0.55f), 0x77512au);
  EXPECT_EQ(stepscr_tv_colour(0x909090, 0.4f), 0x393939u);
}

TEST(StepRenderLights, PadColoursFromTheWord) {
  uint32_t c[16];
  EXPECT_EQ(stepscr_pad_colours(0, 0, 0, c), 0);
  // row pick: the picked pad orange, pads with samples dim
  uint64_t pick = 1 | 1ull << 22 | uint64_t(5) << 23;
  ASSERT_EQ(stepscr_pad_colours(pick, 0, 0x3, c), 1);
  EXPECT_EQ(c[5], 0xfe7600u);
  EXPECT_EQ(c[0], 0x061e28u);
  EXPECT_EQ(c[2], 0u);
  // steps: playhead on step 3 with a note, step 4 the playhead... notes, held, past the end
  uint64_t w = 1 | 1ull << (1 + 3) | uint64_t(3 + 1) << 17 | 1ull << (1 + 6) | 1ull << (32 + 7) | 1ull << (48 + 15);
  ASSERT_EQ(stepscr_pad_colours(w, 0, 0, c), 1);
  EXPECT_EQ(c[3], 0xffffffu);
  EXPECT_EQ(c[6], 0xffb060u);
  EXPECT_EQ(c[7], 0x99c8ffu);
  EXPECT_EQ(c[15], 0x300000u);
  EXPECT_EQ(c[0], 0u);
  w = 1 | uint64_t(1) << 17;  // playhead on an empty step 1
  ASSERT_EQ(stepscr_pad_colours(w, 1, 0, c), 1);
  EXPECT_EQ(c[12], 0x555555u);  // "Step Edit Step 1" Top Left: step 1 lights pad 13
  EXPECT_EQ(c[0], 0u);
}

// ---- frames ----

TEST_F(StepRender, PastTheEndIsHatchedAndTheEndIsRed) {
  s->seq_ticks = 8 * 240;
  render();
  for (int y = 48; y <= 55; y++)
    for (int x = 174; x <= 190; x++) EXPECT_EQ(at(x, y), (x + y) % 5 == 0 ? 0x45454du : 0u) << x << "," << y;
  EXPECT_EQ(count(172, 48, 173, 204, 0xd31145), 2 * 157);
  EXPECT_EQ(at(40, 50), 0x2e2e33u);  // a step before the end keeps its fill
}

TEST_F(StepRender, CellsColourAndShape) {
  add(note(2, 0, 240, 1.0f));
  render();
  // row 2's band is 67..76: a bar of 5 rows at 69..73, steps 30..46
  EXPECT_EQ(count(30, 69, 46, 73, 0x7b1212), 17 * 5);
  EXPECT_EQ(at(38, 68), 0x2e2e33u);
  EXPECT_EQ(at(38, 74), 0x2e2e33u);

  // a note from the previous page ends pointed, at x 30
  s->rows = 4, s->cell_count = 0;
  add(note(1, -240, 480, 1.0f));
  render();
  // row 1's band 87..126, bar 96..116: the left edge moves right toward the middle row
  const uint32_t dim = stepscr_pv_colour(1.0f, 0);
  EXPECT_EQ(at(30, 96), dim);
  EXPECT_NE(at(34, 105), dim);
  EXPECT_EQ(at(35, 105), dim);
  EXPECT_EQ(at(46, 105), dim);
  EXPECT_EQ(at(30, 115), dim);
}

TEST_F(StepRender, CellsMoveByThePendingPartOfAGesture) {
  add(note(0, 0, 240, 1.0f));
  in.gesture_preview = 1, in.pvg_serial = 5, in.pvg_row = 0, in.pvg_cols = 1, in.pvg_nudge = 480;
  s->pv_commit[0] = 5, s->pv_commit[1] = 240;  // the handler wrote half of it
  render();
  const uint32_t lit = stepscr_pv_colour(1.0f, 1);
  int x1, x2, top, bottom;
  stepscr_cell_rect(note(0, 0, 240, 1), 240, 48, 57, &x1, &x2, &top, &bottom);
  EXPECT_EQ(at(56, top + 1), lit);
  EXPECT_NE(at(38, top + 1), lit);
  EXPECT_EQ(at(47, top + 1), 0xffffffu);  // framed while it moves
  // once the gesture is written and ended, nothing is pending
  s->pv_commit[1] = 480, s->pv_commit[3] = 1;
  render();
  EXPECT_EQ(at(38, top + 1), lit);
}

// What the knob row and the summary are told: the cursor's cell and the selection's notes.
TEST_F(StepRender, GridCountsTheCursorAndTheSelection) {
  const step_canvas c{px.data(), kStepGridWidth, kStepGridHeight, 4};
  in.cursor = 2, in.highlighted_row = 1;
  step_cell a = note(1, 2 * 240 + 30, 480, 0.5f), b = note(1, 2 * 240 + 100, 240, 1);
  a.silent = 1, b.silent = 1, b.count = 2;
  add(a);
  add(b);
  add(note(1, 3 * 240, 240, 1));
  add(note(0, 2 * 240, 240, 1));
  step_grid_out g;
  stepscr_grid(c, *s, in, &g);
  EXPECT_EQ(g.cursor_row, 1);
  EXPECT_STREQ(g.row_name, "A02");
  EXPECT_EQ(g.cursor_tick, 480);
  EXPECT_EQ(g.cursor_notes, 3);
  EXPECT_EQ(g.cursor_silent, 1);
  EXPECT_EQ(g.cursor_cell, 1);
  EXPECT_EQ(g.cursor_distance, 30);
  EXPECT_EQ(g.cursor_length, 480);
  EXPECT_EQ(g.selection_notes, -1);
  in.pv_sel = 2, in.sel_bank = 0, in.sel_rows = 0x3, in.sel_first = 2, in.sel_last = 2;
  stepscr_grid(c, *s, in, &g);
  EXPECT_EQ(g.selection_notes, 4);  // A01 and A02 on the third step: counts 1, 2 and 1
}

// The selection's rows count from the bank's first row: in the second window of eight rows, pad 10
// (bit 9) is the window's row 1.
TEST_F(StepRender, ASelectionInTheSecondWindowCountsItsOwnRows) {
  const step_canvas c{px.data(), kStepGridWidth, kStepGridHeight, 4};
  s->rows = 8, s->window = 1;
  add(note(1, 0, 240, 1));
  add(note(0, 0, 240, 1));
  in.pv_sel = 2, in.sel_bank = 0, in.sel_rows = 1 << 9, in.sel_first = 0, in.sel_last = 0;
  step_grid_out g;
  stepscr_grid(c, *s, in, &g);
  EXPECT_EQ(g.selection_notes, 1);
}

// With the page following the playhead the cursor may lie on another page, where no cell was
// counted: the summary must not read its step as empty.
TEST_F(StepRender, ACursorOffThePageIsNotCounted) {
  const step_canvas c{px.data(), kStepGridWidth, kStepGridHeight, 4};
  s->track_count = 2, s->pick_track = -1;
  add(note(0, 0, 240, 1));
  struct {
    int view, page_start, cursor;
    int64_t tv_tick;
    int on_page;
  } cases[] = {{0, 0, 0, 0, 1}, {0, 0, 15, 0, 1}, {0, 16, 0, 0, 0}, {0, 16, 32, 0, 0},
               {1, 0, 0, 0, 1}, {1, 0, 0, 15 * 960, 1}, {1, 4, 0, 0, 0}, {1, 4, 0, 20 * 960, 0}};
  for (const auto& k : cases) {
    in.view = k.view, in.cursor = k.cursor, in.tv_cursor = 0, in.tv_cursor_tick = k.tv_tick;
    s->page_start = k.page_start, s->step_ticks = k.view ? 960 : 240;
    step_grid_out g;
    stepscr_grid(c, *s, in, &g);
    EXPECT_EQ(g.cursor_row, 0) << k.view << " " << k.page_start;
    EXPECT_EQ(g.cursor_on_page, k.on_page) << k.view << " " << k.page_start << " " << k.cursor << " " << k.tv_tick;
    EXPECT_EQ(g.cursor_notes, k.on_page && k.page_start == 0 && k.cursor == 0 && k.tv_tick == 0 ? 1 : 0);
  }
}

TEST_F(StepRender, TrackCellsTakeTheTrackColour) {
  in.view = 1;
  s->step_ticks = 960, s->page_start = 0, s->track_count = 3, s->pick_track = -1, s->current_index = 0;
  s->row_colour[0] = 0xff0000, s->row_has[0] = s->row_has[1] = 1;
  in.tv_cursor = 0, in.tv_cursor_tick = 960;
  add(note(0, 960, 960, 0.5f));
  add(note(1, 0, 960, 1.0f));
  render();
  step_row_geom g;
  stepscr_tv_rows(*s, 0, 0, &g);
  int t, b;
  stepscr_tv_bar(g.top[0], g.bottom[0], 0, 0, &t, &b);
  EXPECT_EQ(at(56, t + 2), stepscr_tv_colour(0xff0000, 0.7f));
  stepscr_tv_bar(g.top[1], g.bottom[1], 0, 0, &t, &b);
  EXPECT_EQ(at(38, t + 2), stepscr_tv_colour(0x4fa3a0, 0.55f));  // the palette's second colour
  // the cursor's box on its row
  EXPECT_EQ(at(48, g.top[0]), 0xffffffu);
  EXPECT_EQ(at(64, g.bottom[0] - 2), 0xffffffu);
  EXPECT_EQ(stepscr_line_staged.rect_left.load(), 48);
  EXPECT_EQ(stepscr_line_staged.bottom.load(), 204);
}

TEST_F(StepRender, TheSmallerRegionKeepsEveryScreenPosition) {
  add(note(0, 0, 480, 0.7f));
  add(note(5, 960, 240, 0.3f));
  in.pv_sel = 2, in.sel_rows = 0x20, in.sel_first = 4, in.sel_last = 20, in.sel_bank = 0;
  in.position = 1234;
  render();
  std::vector<uint32_t> small;
  int small_x = 0;
  render(&small, kStepGridHeight130);
  small_x = pos_x;
  render();
  EXPECT_EQ(small_x, pos_x);
  int differ = 0;
  for (int y = 13; y < 240; y++)
    for (int x = 0; x < 320; x++) differ += small[size_t(y - 13) * 320 + x] != at(x, y);
  EXPECT_EQ(differ, 0);
}

TEST_F(StepRender, APositionMoveRedrawsOnlyItsText) {
  in.pv_sel = 2, in.sel_rows = 1, in.sel_first = 0, in.sel_last = 40, in.sel_bank = 0;
  in.position = 960;
  ASSERT_EQ(render(), 1);
  int x = pos_x, w = pos_w;
  ASSERT_GT(w, 0);
  EXPECT_EQ(render(), 0);  // the line moved alone: nothing to draw
  EXPECT_EQ(pos_x, x);
  in.position = 3840 + 7;
  EXPECT_EQ(render(), 0);
  EXPECT_EQ(pos_x, x);
  EXPECT_EQ(pos_w, w);
  std::vector<uint32_t> fresh;
  render(&fresh);
  EXPECT_EQ(fresh, px);
  // anything else that changed draws it all
  in.position = 960;
  render();
  s->cells[s->cell_count++] = note(3, 0, 240, 1);
  EXPECT_EQ(render(), 1);
}

TEST_F(StepRender, AnInvalidModelDrawsTheFrameOnly) {
  s->valid = 0;
  render();
  EXPECT_EQ(at(40, 50), 0x2e2e33u);                 // Pad View: the rows
  EXPECT_GT(count(9, 13, 300, 30, 0xffffff), 0);    // and the soft labels
  EXPECT_EQ(count(0, 33, 319, 44, 0), 320 * 12);    // no header
  EXPECT_EQ(count(0, 210, 300, 235, 0), 301 * 26);  // no knob row
  in.view = 1;
  render();
  int lit = 0;
  for (uint32_t p : px) lit += p != 0;
  EXPECT_GT(lit, 0);
  EXPECT_EQ(lit, count(309, 230, 316, 237, 0xffffff) + count(309, 230, 316, 237, 0x808080));  // the arrow only
}

TEST_F(StepRender, SoftLabelsFollowShiftAndTheZoom) {
  in.shift = 1, in.zoom = 1;
  render();
  EXPECT_GT(count(116, 13, 203, 30, 0xffffff), 88 * 18 / 2);  // "Steps" on a white box
  in.zoom = 0;
  render();
  EXPECT_EQ(at(116, 20), 0xffffffu);  // its outline
  EXPECT_EQ(at(203, 20), 0xffffffu);
  EXPECT_LT(count(117, 14, 202, 29, 0xffffff), 88 * 18 / 4);
  in.view = 1;
  render();
  uint32_t red = 0;
  for (int y = 14; y <= 27; y++)
    for (int x = 9; x < 97; x++)
      if ((at(x, y) >> 16) > 0x80 && (at(x, y) >> 8 & 0xff) < 0x40) red++;
  EXPECT_GT(red, 10u);  // "Delete" in red
}

}  // namespace
