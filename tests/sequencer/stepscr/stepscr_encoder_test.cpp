// The step screen's encoder and the FADER in Zoom mode: cursor and row moves on values 1 and 127
// only, the pad bank switch posted once with the last bank winning, the Track View cursor's end
// and its one select-track job, rows and step lengths on the FADER, and the grid's memory.
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "sequencer/faderstep.h"
#include "sequencer/recq.h"
#include "tests/sequencer/stepscr/stepscr_world.h"

namespace {

namespace L = stock_layout;
using ::world::posted;
using ::world::run_posted;
constexpr int kEncoder = 100, kFader = 20;

int64_t now_us = 10'000'000'000;
int fader_follows = 0, fader_on = 1;
std::vector<int> banks_set;
std::vector<int> selected_tracks;

struct encoder_world : world::world {
  stepscr_env env{};
  encoder_world() {
    queue_posts();
    fns.set_pad_bank = [](uintptr_t, int bank) { banks_set.push_back(bank); };
    stepscr_use_fns(&fns);
    new (&stepscr_in) stepscr_input_state();
    new (&stepscr_btn) stepscr_button_state();
    new (&stepscr_rin) stepscr_render_inputs();
    banks_set.clear();
    selected_tracks.clear();
    env.now_us = [] { return now_us; };
    env.fader_takeover = [] { return 2; };  // jump
    stepscr_use_env(&env);
    stepscr_up().trksel_set_current.fill([](int index) { selected_tracks.push_back(index); });
    stepscr_st.screen_on = 1;
    stepscr_st.steps = 64;
    stepscr_st.pages = 4;
    stepscr_st.seq_ticks = 4 * 3840;
    stepscr_st.track_count = 3;
    settings_set_fader_mode(2);
  }
  ~encoder_world() {
    stepscr_use_env(nullptr);
    stepscr_up().trksel_set_current.fill(nullptr);
    settings_set_fader_mode(0);
    settings_set_value(SROW_faderzoom, 0);
    settings_set_value(SROW_pvscroll, 1);
  }
  void show_bank(int index) { bank.put<int32_t>(L::bank_index, index); }
};

}  // namespace

// The fader switch's answers, which the arm64 half gives on the device.
int faderstep_follow() { return fader_follows; }
int faderstep_fader_on() { return fader_on; }

TEST(StepEncoder, MovesOnOneAndOneTwentySevenOnly) {
  encoder_world w;
  struct {
    int value, shift, cursor, row;
  } cases[] = {
      {1, 0, 6, -1}, {127, 0, 4, -1}, {2, 0, 5, -1}, {126, 0, 5, -1}, {64, 0, 5, -1},
      {1, 1, 5, 4},  {127, 1, 5, 2},  {2, 1, 5, 3},
  };
  for (const auto& c : cases) {
    stepscr_st.cursor = 5;
    stepscr_st.row_pick = c.row < 0 ? -1 : 3;
    stepscr_st.window_pick = 0;
    EXPECT_EQ(stepscr_cc(kEncoder, c.value, c.shift), 1) << c.value << " is consumed";
    EXPECT_EQ(stepscr_st.cursor.load(), c.cursor) << c.value;
    if (c.row >= 0) {
      EXPECT_EQ(stepscr_st.row_pick.load(), c.row) << c.value;
    }
  }
  stepscr_st.cursor = 0;
  stepscr_cc(kEncoder, 127, 0);
  EXPECT_EQ(stepscr_st.cursor.load(), 0);
  stepscr_st.cursor = 63;
  stepscr_cc(kEncoder, 1, 0);
  EXPECT_EQ(stepscr_st.cursor.load(), 63);
  EXPECT_EQ(stepscr_st.page.load(), 3);
  stepscr_in.zoom_pads_held = 1;
  stepscr_cc(kEncoder, 127, 0);
  EXPECT_EQ(stepscr_st.cursor.load(), 63) << "held zoom pads";
}

// SHIFT+encoder past row 15: All Banks switches the bank (one post however quick the turns, the
// last bank applied) and the cursor goes to row 0; Current Bank wraps within the bank.
TEST(StepEncoder, RowsPastTheBankSwitchIt) {
  encoder_world w;
  w.show_bank(6);
  settings_set_value(SROW_pvscroll, 1);
  stepscr_st.window_pick = 0;
  for (int turn = 0; turn < 3; turn++) {
    stepscr_st.row_pick = 15;
    stepscr_cc(kEncoder, 1, 1);
    EXPECT_EQ(stepscr_st.row_pick.load(), 0);
  }
  EXPECT_EQ(posted.size(), 1u) << "one bank post";
  run_posted();
  EXPECT_EQ(banks_set, std::vector<int>{1}) << "H, A, B: the last wins";
  stepscr_st.row_pick = 0;
  stepscr_cc(kEncoder, 127, 1);
  run_posted();
  EXPECT_EQ(banks_set.back(), 5) << "back from the shown bank";
  EXPECT_EQ(stepscr_st.row_pick.load(), 15);
  settings_set_value(SROW_pvscroll, 0);
  stepscr_st.row_pick = 15;
  stepscr_cc(kEncoder, 1, 1);
  EXPECT_EQ(stepscr_st.row_pick.load(), 0);
  EXPECT_TRUE(posted.empty()) << "Current Bank";
}

// The Track View cursor stops at the start of the last step; SHIFT moves the cursor track and
// posts one select-track job while one waits.
TEST(StepEncoder, TrackViewCursorAndTrack) {
  encoder_world w;
  stepscr_st.view = 1;
  for (int i = 0; i < 20; i++) stepscr_cc(kEncoder, 1, 0);
  EXPECT_EQ(stepscr_st.tv_cursor_tick.load(), 4 * 3840 - 960);
  EXPECT_EQ(stepscr_st.tv_scroll.load(), 0);
  stepscr_st.seq_ticks = 16 * 3840;
  for (int i = 0; i < 2; i++) stepscr_cc(kEncoder, 1, 0);
  EXPECT_EQ(stepscr_st.tv_scroll.load(), 16) << "the window follows the cursor";
  stepscr_cc(kEncoder, 1, 1);
  stepscr_cc(kEncoder, 1, 1);
  stepscr_cc(kEncoder, 1, 1);
  EXPECT_EQ(stepscr_st.tv_cursor.load(), 2) << "the last track";
  EXPECT_EQ(posted.size(), 1u);
  run_posted();
  EXPECT_EQ(selected_tracks, std::vector<int>{2}) << "the newest cursor track";
  EXPECT_EQ(stepscr_st.cursor_moves_applied.load(), 3);
}

// Zoom Vertical: the FADER sets rows, with SHIFT the step length (the cursor kept on its tick);
// rows stay while zoom pads are held.
TEST(StepEncoder, FaderZoomsRowsOrSteps) {
  encoder_world w;
  settings_set_value(SROW_faderzoom, 0);
  EXPECT_EQ(stepscr_cc(kFader, 64, 0), 1);
  EXPECT_EQ(stepscr_st.rows_shown.load(), settings_zoom_rows(3));
  EXPECT_EQ(settings_pv_rows(), settings_zoom_rows(3)) << "kept in the settings";
  stepscr_in.zoom_pads_held = 1;
  stepscr_cc(kFader, 127, 0);
  EXPECT_EQ(stepscr_st.rows_shown.load(), settings_zoom_rows(3));
  stepscr_in.zoom_pads_held = 0;
  stepscr_st.cursor = 5;
  EXPECT_EQ(stepscr_cc(kFader, 127, 1), 1);
  EXPECT_EQ(stepscr_pv_step(), 60);
  EXPECT_EQ(stepscr_st.cursor.load(), 20);
  settings_set_value(SROW_faderzoom, 1);
  stepscr_st.view = 1;
  stepscr_st.tv_cursor_tick = 3 * 960 + 480;
  stepscr_cc(kFader, 0, 0);
  EXPECT_EQ(stepscr_tv_step(), 7680) << "Horizontal without SHIFT";
  EXPECT_EQ(stepscr_st.tv_cursor_tick.load(), 0) << "on a multiple of the step";
}

// After the grid FADER chose a grid, the next move within a second starts from it even while the
// stock still shows the old grid.
// Moving back to the stock's own position is a move only while the memory lasts (under 1000 ms).
TEST(StepEncoder, GridFaderRemembersItsChoiceForASecond) {
  for (int64_t later_ms : {500, 999, 1000}) {
    encoder_world w;
    settings_set_value(SROW_faderzoom, 1);
    stepscr_st.zoom = 1;
    int list[11];
    int n = recq_step_list(list);
    ASSERT_GE(n, 2);
    const int stock = stepscr_grid_position(0, list, n);  // the model shows no grid yet: 240
    ASSERT_GE(stock, 0);
    ASSERT_LT(stock, n - 1);
    EXPECT_EQ(stepscr_cc(kFader, 127, 0), 1);
    EXPECT_EQ(stepscr_st.grid.load(), list[n - 1]);
    now_us += later_ms * 1000;
    const int changes = stepscr_st.changes.load();
    stepscr_cc(kFader, (127 * stock + (n - 1) / 2) / (n - 1), 0);
    if (later_ms < 1000) {
      EXPECT_EQ(stepscr_st.grid.load(), list[stock]) << later_ms << " ms: from the remembered position";
    } else {
      EXPECT_EQ(stepscr_st.grid.load(), list[n - 1]) << "the memory ended: the stock's position, no move";
      EXPECT_EQ(stepscr_st.changes.load(), changes);
    }
  }
}

// The stock grid in ticks as a position in the offered lists; a length that is no Time Correct
// step has none.
TEST(StepEncoder, StockGridAsAListPosition) {
  const int all[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, plain[] = {0, 1, 3, 5, 7, 9};
  const int64_t ticks[] = {3840, 960, 640, 480, 320, 240, 160, 120, 80, 60, 40};
  for (int v = 0; v <= 10; v++) EXPECT_EQ(stepscr_grid_position(ticks[v], all, 11), v) << ticks[v];
  struct {
    int64_t ticks;
    int all, plain;
  } cases[] = {
      {0, 5, 3},   {-240, 5, 3}, {640, 2, 1} /* 1/4T without triplets: the 1/4 */, {40, 10, 5},
      {3840, 0, 0}, {1000, -1, -1}, {1920, -1, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stepscr_grid_position(c.ticks, all, 11), c.all) << c.ticks;
    EXPECT_EQ(stepscr_grid_position(c.ticks, plain, 6), c.plain) << c.ticks << " with Hide Triplets";
  }
}

// While a range is drawn the encoder carries it: the steps from the anchor to the cursor, the rows
// from the anchor row to the cursor row flipped over the rows held before.
TEST(StepEncoder, DrawnRangeFollowsTheEncoder) {
  encoder_world w;
  stepscr_st.window_pick = 0;
  stepscr_st.row_pick = 4;
  stepscr_st.cursor = 5;
  stepscr_in.pv_sel = 1;
  stepscr_btn.sel_anchor_step = 6;
  stepscr_btn.sel_anchor_row = 1;
  stepscr_in.sel_rows_base = 0x8003;
  stepscr_cc(kEncoder, 1, 1);
  EXPECT_EQ(stepscr_in.sel_first.load(), 5);
  EXPECT_EQ(stepscr_in.sel_last.load(), 6);
  EXPECT_EQ(stepscr_in.sel_rows.load(), 0x8003 ^ 0b11'1110) << "rows 1..5 flipped";
  stepscr_cc(kEncoder, 127, 0);
  stepscr_cc(kEncoder, 127, 0);
  EXPECT_EQ(stepscr_in.sel_first.load(), 3);
  EXPECT_EQ(stepscr_in.sel_last.load(), 6);
  // spread rows: the anchor is a value, shown at value minus the scroll (above the rows: row 0)
  stepscr_st.spread_on = 1;
  stepscr_st.spread_scroll = 7;
  stepscr_btn.sel_anchor_value = 10;
  stepscr_in.sel_rows_base = 0;
  stepscr_range_update();
  EXPECT_EQ(stepscr_in.sel_rows.load(), 0b11'1000) << "rows 3..5";
  stepscr_btn.sel_anchor_value = 2;
  stepscr_range_update();
  EXPECT_EQ(stepscr_in.sel_rows.load(), 0b11'1111) << "rows 0..5";
  stepscr_in.pv_sel = 2;
  stepscr_in.sel_rows = 1;
  stepscr_st.cursor = 9;
  stepscr_range_update();
  EXPECT_EQ(stepscr_in.sel_rows.load(), 1) << "a fixed selection stays";
  EXPECT_EQ(stepscr_in.sel_last.load(), 6);
}

// Turns that move nothing count no change: ignored values, the SEQ hold's ignored values (which
// leave SEQ unused), SHIFT on spread rows the model does not know yet, and an unreadable or
// out-of-range stock bank.
TEST(StepEncoder, TurnsThatMoveNothingChangeNothing) {
  encoder_world w;
  stepscr_st.window_pick = 0;
  stepscr_st.row_pick = 3;
  stepscr_rin.seq_held = 1;
  int changes = stepscr_st.changes.load();
  EXPECT_EQ(stepscr_cc(kEncoder, 2, 0), 1);
  EXPECT_EQ(stepscr_st.seq_used.load(), 0) << "a SEQ tap still goes to the stock";
  stepscr_cc(kEncoder, 1, 0);
  EXPECT_EQ(stepscr_st.seq_used.load(), 1);
  EXPECT_EQ(stepscr_rin.seq_pick.load(), 1);
  EXPECT_EQ(stepscr_st.changes.load(), changes + 1);
  stepscr_rin.seq_held = 0;
  for (int view : {0, 1}) {
    stepscr_st.view = view;
    changes = stepscr_st.changes.load();
    stepscr_cc(kEncoder, 2, 0);
    stepscr_cc(kEncoder, 126, 1);
    EXPECT_EQ(stepscr_st.changes.load(), changes) << "view " << view;
  }
  stepscr_st.view = 0;
  stepscr_st.spread_on = 1;  // the model still shows pad rows
  changes = stepscr_st.changes.load();
  EXPECT_EQ(stepscr_cc(kEncoder, 1, 1), 1);
  EXPECT_EQ(stepscr_st.row_pick.load(), 3);
  EXPECT_EQ(stepscr_st.spread_scroll.load(), 0);
  EXPECT_EQ(stepscr_st.changes.load(), changes);
  stepscr_st.spread_on = 0;
  settings_set_value(SROW_pvscroll, 1);
  for (int shown : {8, -1}) {
    w.show_bank(shown);
    stepscr_st.row_pick = 15;
    stepscr_cc(kEncoder, 1, 1);
    EXPECT_TRUE(posted.empty()) << "bank " << shown;
    EXPECT_EQ(stepscr_btn.bank_pending.load(), -1);
  }
}

// The FADER that follows the stock is not consumed; with the fader off it is, and moves nothing.
TEST(StepEncoder, FaderFollowingOrOff) {
  encoder_world w;
  settings_set_value(SROW_faderzoom, 0);
  const int rows = stepscr_st.rows_shown.load();
  fader_follows = 1;
  EXPECT_EQ(stepscr_cc(kFader, 64, 0), 0);
  fader_follows = 0;
  fader_on = 0;
  EXPECT_EQ(stepscr_cc(kFader, 64, 0), 1);
  EXPECT_EQ(stepscr_st.rows_shown.load(), rows);
  fader_on = 1;
  EXPECT_EQ(stepscr_cc(kFader, 64, 0), 1);
  EXPECT_NE(stepscr_st.rows_shown.load(), rows);
}

// Scrolling spread rows carries a selection made on the old scroll with it, dropping rows that
// leave the 16; a scroll of 16 or more empties a fixed selection, which then ends.
TEST(StepEncoder, SpreadScrollCarriesTheSelection) {
  encoder_world w;
  stepscr_st.spread_on = 1;
  stepscr_st.rows_shown = 8;
  stepscr_st.spread_scroll = 0;
  stepscr_st.bank_kept = 0;
  stepscr_in.pv_sel = 2;
  stepscr_in.sel_rows = 0b1100'0000'0011;
  stepscr_in.sel_bank = 0;
  EXPECT_EQ(stepscr_spread_show(10), 10);
  EXPECT_EQ(stepscr_st.spread_scroll.load(), 3) << "the value on the last shown row";
  EXPECT_EQ(stepscr_st.row_pick.load(), 7);
  EXPECT_EQ(stepscr_in.sel_rows.load(), 0b1'1000'0000) << "moved up by 3, rows 0 and 1 gone";
  EXPECT_EQ(stepscr_in.sel_bank.load(), 3);
  EXPECT_EQ(stepscr_st.bank_kept.load(), 3);
  stepscr_spread_show(40);
  EXPECT_EQ(stepscr_in.pv_sel.load(), 0);
  stepscr_spread_show(34);
  EXPECT_EQ(stepscr_st.spread_scroll.load(), 33) << "kept while the value is shown";
  EXPECT_EQ(stepscr_st.row_pick.load(), 1);
}

// A row of the bank becomes the cursor row in the window that holds it (the last window ends at
// row 16); a pick inside the shown window keeps it. SAMPLE held with a pad picks that way.
TEST(StepEncoder, RowPicksChooseTheWindowThatHoldsTheRow) {
  struct {
    int rows, window, row, window_after, pick;
  } cases[] = {
      {16, -1, 9, 0, 9}, {4, 0, 9, 2, 1}, {4, 2, 9, 2, 1}, {6, -1, 14, 2, 4},  // window 2 of 6 rows starts at 10
      {6, 1, 7, 1, 1},   {6, 5, 3, 0, 3},                                       // past the last window
  };
  for (const auto& c : cases) {
    encoder_world w;
    stepscr_st.rows_shown = c.rows;
    stepscr_st.window_pick = c.window;
    EXPECT_EQ(stepscr_row_pick(c.row), c.row);
    EXPECT_EQ(stepscr_st.window_pick.load(), c.window_after) << c.rows << " rows, row " << c.row;
    EXPECT_EQ(stepscr_st.row_pick.load(), c.pick) << c.rows << " rows, row " << c.row;
  }
  encoder_world w;
  stepscr_st.zoom = 1;
  stepscr_st.rows_shown = 8;
  EXPECT_EQ(stepscr_sample_note(6, 100, 0), 1);
  EXPECT_EQ(stepscr_pad(12, 100), 1);
  EXPECT_EQ(stepscr_pad(12, 0), 1);
  EXPECT_EQ(stepscr_st.window_pick.load(), 1);
  EXPECT_EQ(stepscr_st.row_pick.load(), 4);
  EXPECT_EQ(stepscr_sample_note(6, 0, 0), 1) << "used";
}
