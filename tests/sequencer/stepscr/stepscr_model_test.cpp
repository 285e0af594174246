// The step screen's view model over a stock project laid out as the stock's: cells placed and
// merged on the page, spans cut, the cell cap, Track View lanes and names, spread ranges, time
// signatures, previews and the follow page.
#include "tests/sequencer/stepscr/stepscr_world.h"

#include "core/bklog.h"

namespace {

using namespace world;

step_snapshot& build(int page = -1) {
  static step_snapshot s;
  stepscr_model_build(&s, page);
  return s;
}

TEST(StepModel, NotReadyGivesAnInvalidRecord) {
  world::world w;
  stepscr_st.pv_commit[0] = 7;
  w.project.put<uintptr_t>(L::project_current_sequence, 0);
  step_snapshot& s = build();
  EXPECT_EQ(s.valid, 0);
  EXPECT_EQ(s.pv_commit[0], 7) << "the gesture copies still hold";
  EXPECT_EQ(s.value_number, -1);
}

TEST(StepModel, PadViewHeaderAndRows) {
  world::world w;
  stepscr_st.rows_shown = 8;
  stepscr_st.page = 1;
  w.current_pad(10);
  w.pad_muted(9, true);
  w.add_track();
  w.select_track(1);
  step_snapshot& s = build();
  ASSERT_EQ(s.valid, 1);
  EXPECT_EQ(s.rows, 8);
  EXPECT_EQ(s.window, 1);
  EXPECT_EQ(s.cursor_row, 2);
  EXPECT_EQ(s.step_ticks, 240);
  EXPECT_EQ(s.page_start, 16);
  EXPECT_EQ(s.seq_ticks, 4 * 3840);
  EXPECT_EQ(s.track_number, 2);
  EXPECT_EQ(s.track_count, 0);
  EXPECT_EQ(s.row_has[0], 1);  // pad 8
  EXPECT_EQ(s.row_has[1], 0);  // pad 9
  EXPECT_EQ(s.row_muted[0], 0);
  EXPECT_EQ(s.pads_in_use, 0x5555u);
  w.pad_muted(9, true, 1);
  EXPECT_EQ(build().row_muted[1], 1);
  w.track(1).program.put<uint32_t>(L::program_flags2, 1);  // the program is silenced: every row
  EXPECT_EQ(build().row_muted[0], 1);
}

// Notes placed per row: merged within two drawn columns, cut where the next cell begins, and
// reaching in from before the page.
TEST(StepModel, PlacingAndMergingNotes) {
  world::world w;
  stepscr_st.page = 1;  // ticks 3840..7680
  w.add(test_note(3840 - 200, 36, 300));  // reaches 100 ticks into the page
  w.add(test_note(3840 - 300, 37, 300));  // ends at the page start
  w.add(test_note(3840 + 480, 38, 60));
  w.add(test_note(3840 + 490, 38, 60));   // 10 ticks later: merged, overlapping
  w.add(test_note(3840 + 960, 39, 200));
  w.add(test_note(3840 + 1000, 39, 60));  // three columns later: a cell of its own, the first cut
  step_snapshot& s = build();
  ASSERT_EQ(s.cell_count, 4);
  const step_cell& in = s.cells[0];
  EXPECT_EQ(in.row, 0);
  EXPECT_EQ(in.offset, -200);
  EXPECT_EQ(in.span, 300);
  const step_cell& merged = s.cells[1];
  EXPECT_EQ(merged.row, 2);
  EXPECT_EQ(merged.count, 2);
  EXPECT_EQ(merged.overlap, 1);
  EXPECT_EQ(merged.offset, 480);
  EXPECT_EQ(merged.last_offset, 490);
  EXPECT_EQ(merged.span, 70);
  EXPECT_EQ(s.cells[2].offset, 960);
  EXPECT_EQ(s.cells[2].span, 40) << "cut where the next cell begins";
  EXPECT_EQ(s.cells[2].length, 200);
  EXPECT_EQ(s.cells[3].offset, 1000);
  EXPECT_EQ(stepscr_cell_before_page(s, 0, -1, -200), 1);
  EXPECT_EQ(stepscr_cell_before_page(s, 1, -1, -200), 0);
  EXPECT_EQ(stepscr_cell_before_page(s, 2, -1, 480), 0) << "on the page";
}

TEST(StepModel, GridUnitSnapsNotesBeforeThePage) {
  world::world w;
  stepscr_st.page = 1;
  w.step_ticks(80);  // Time Correct 80 divides the step: unit 80
  w.add(test_note(3840 - 41, 36, 10));  // snaps to 3840 - 80: before the page, ends before it
  w.add(test_note(3840 - 40, 37, 10));  // snaps to 3840: on the page
  step_snapshot& s = build();
  ASSERT_EQ(s.cell_count, 1);
  EXPECT_EQ(s.cells[0].row, 1);
  EXPECT_EQ(s.cells[0].offset, -40);

  w.step_ticks(160);  // does not divide 240: the unit is the step
  w.list().tree().clear();
  w.add(test_note(3840 - 119, 36, 10));  // snaps to 3840
  EXPECT_EQ(build().cell_count, 1);
  w.add(test_note(3840 - 121, 37, 10));  // snaps to 3600
  EXPECT_EQ(build().cell_count, 1);
}

TEST(StepModel, CellsStopAt768AndLaterNotesMerge) {
  world::world w;
  stepscr_st.pv_step_index = 7;  // 7680-tick steps: a page of 122880 ticks, 16 rows
  for (int row = 0; row < 16; row++)
    for (int i = 0; i < 49; i++) w.add(test_note(int64_t(i) * 2500, 36 + row, 10));
  w.add(test_note(122879, 36, 10));  // would open a cell: merged into row 0's last one
  step_snapshot& s = build();
  EXPECT_EQ(s.cell_count, kCells);
  int counted = 0;
  for (int i = 0; i < s.cell_count; i++) counted += s.cells[i].count;
  EXPECT_EQ(counted, 16 * 49 + 1);
}

TEST(StepModel, SpreadTuneRows) {
  world::world w;
  stepscr_st.spread_state = 1;
  w.current_pad(2);
  w.add(test_note(0, 38).tune(4));  // value 7
  w.add(test_note(240, 38));        // value 3
  w.add(test_note(480, 36));        // another pad
  stepscr_st.spread_scroll = 200;
  step_snapshot& s = build();
  EXPECT_EQ(s.spread_mode, 2);
  EXPECT_EQ(s.spread_pad, 2);
  EXPECT_EQ(s.spread_lo, -117);
  EXPECT_EQ(s.spread_hi, 123);
  EXPECT_EQ(s.view_bank, 0) << "a new spread pad starts at the first value";
  stepscr_st.spread_scroll = 200;
  EXPECT_EQ(build().view_bank, 108) << "clamped to 123 - 16 + 1";
  stepscr_st.spread_scroll = 0;
  step_snapshot& t = build();
  ASSERT_EQ(t.cell_count, 2);
  EXPECT_EQ(t.cells[0].row, 7);
  EXPECT_EQ(t.cells[1].row, 3);
  EXPECT_EQ(t.row_has[15], 1);
}

TEST(StepModel, SpreadSliceRange) {
  world::world w;
  stepscr_st.spread_state = 1;
  stepscr_st.rows_shown = 4;
  w.current_pad(2);
  w.slices(2, {0, 10, 10, 20, 20, 30, 30, 40, 40, 50, 50, 60}, 0, 100);
  w.add(test_note(0, 38).slice(2));
  w.add(test_note(240, 38));  // unsliced: value -1
  stepscr_st.spread_scroll = -5;
  step_snapshot& s = build();
  EXPECT_EQ(s.spread_mode, 1);
  EXPECT_EQ(s.slices, 6);
  EXPECT_EQ(s.spread_lo, -1);
  EXPECT_EQ(s.spread_hi, 5);
  stepscr_st.spread_scroll = -5;
  step_snapshot& t = build();
  EXPECT_EQ(t.view_bank, -1);
  ASSERT_EQ(t.cell_count, 2);
  EXPECT_EQ(t.cells[0].row, 3);
  EXPECT_EQ(t.cells[1].row, 0);
  stepscr_st.spread_scroll = 9;
  EXPECT_EQ(build().view_bank, 2) << "at most the highest value less the rows";
}

TEST(StepModel, TimeSignaturesAreCheckedAndLoggedOnce) {
  world::world w;
  w.set_timesig(7, 480, 1);
  build();
  EXPECT_EQ(stepscr_st.bar_ticks.load(), 3360);
  EXPECT_EQ(stepscr_st.beat_ticks.load(), 480);
  w.set_timesig(5, 500, 1);  // 500 does not divide 3840
  build();
  build();
  EXPECT_EQ(stepscr_st.bar_ticks.load(), 3360) << "the previous lengths stay";
  w.set_timesig(3, 960, 2);
  build();
  EXPECT_EQ(stepscr_st.bar_ticks.load(), 2880);
  // the log: the refusal once, and nothing more from the checks after it
  bklog_flush();
  FILE* f = fopen("/tmp/brakmod.log", "r");
  ASSERT_TRUE(f);
  char line[512];
  int refused = 0, more = 0;
  while (fgets(line, sizeof line, f)) {
    refused += strstr(line, "stepscr: time signature 5 x 500 ticks not used") != nullptr;
    more += strstr(line, "more time signatures") != nullptr;
  }
  fclose(f);
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(more, 0);
}

TEST(StepModel, TrackViewRowsLanesAndNames) {
  world::world w;
  stepscr_st.view = 1;
  stepscr_st.tv_rows = 2;
  settings_set_value(SROW_tvlabels, 1);
  for (int i = 0; i < 3; i++) w.add_track();
  w.track(2).set_name("K\xc3\xa9ys");  // four bytes: three characters
  w.track(3).set_name("Ab\xe2\x82\xacx");  // a euro sign at bytes 2..4
  w.select_track(3);
  stepscr_st.tv_cursor = 3;
  w.add(test_note(0, 42), 3);
  w.add(test_note(960, 38), 3);
  w.add(test_note(1920, 36), 3);
  w.add(test_note(99999, 45), 3);  // after the page: a lane, no cell
  w.track(2).has_list = false;
  stepscr_up().track_colour.fill([](uintptr_t) { return 0x123456u; });
  stepscr_up().trkmute_muted.fill([](uintptr_t t) { return int(t == current->track(2).track.at()); });
  step_snapshot& s = build();
  ASSERT_EQ(s.valid, 1);
  EXPECT_EQ(s.track_count, 4);
  EXPECT_EQ(s.current_index, 3);
  EXPECT_EQ(s.first_row, 2);
  EXPECT_EQ(s.track_number, 4);
  EXPECT_EQ(s.step_ticks, 960);
  EXPECT_EQ(s.row_has[0], 0);
  EXPECT_EQ(s.row_muted[0], 1);
  EXPECT_EQ(s.row_has[1], 1);
  EXPECT_EQ(s.row_colour[1], 0x123456u);
  EXPECT_STREQ(s.row_name[0], "K\xc3\xa9y");
  EXPECT_STREQ(s.row_name[1], "Ab") << "never half a character";
  EXPECT_EQ(s.row_lanes[1], 4);
  ASSERT_EQ(s.cell_count, 3);
  EXPECT_EQ(s.cells[0].note, 2);  // 42: above 36 and 38
  EXPECT_EQ(s.cells[1].note, 1);
  EXPECT_EQ(s.cells[2].note, 0);
  EXPECT_EQ(s.cells[1].offset, 960);

  stepscr_up().trksel_preview.fill([](int, int) { return 0; });
  EXPECT_EQ(build().first_row, 0) << "a track pick shows its track";
  EXPECT_EQ(build().pick_track, 0);
  EXPECT_EQ(build().track_number, 0) << "the current track is not shown";
  settings_set_value(SROW_tvlabels, 0);
  EXPECT_STREQ(build().row_name[0], "");
}

TEST(StepModel, TrackViewSilentNotes) {
  world::world w;
  stepscr_st.view = 1;
  w.pad_note(5, 10);
  w.pad_note(6, 10);  // note 10 plays on pads 5 and 6
  w.pad_note(7, 11);  // note 11 on pad 7 alone
  w.pad_muted(5, true);
  w.pad_muted(7, true);
  w.add(test_note(0, 10));
  w.add(test_note(960, 11));
  test_event quiet = test_note(1920, 36);
  quiet.b[L::ev_play] = 0;
  w.add(quiet);
  step_snapshot& s = build();
  ASSERT_EQ(s.cell_count, 3);
  EXPECT_EQ(s.cells[0].silent, 0) << "pad 6 still plays it";
  w.pad_muted(6, true);
  step_snapshot& t = build();
  EXPECT_EQ(t.cells[0].silent, 1);
  EXPECT_EQ(t.cells[1].silent, 1);
  EXPECT_EQ(t.cells[2].silent, 1) << "a muted note";
}

TEST(StepModel, TrackViewMarksPickedNotes) {
  world::world w;
  stepscr_st.view = 1;
  w.add(test_note(0, 36));
  w.add(test_note(960, 36));
  stepscr_gc.tv_picked[0] = {0, 36, 960};
  stepscr_gc.tv_picked_count = 1;
  EXPECT_EQ(build().cells[1].marked, 0) << "not picked yet";
  stepscr_st.tv_nudge[4] = 1;
  step_snapshot& s = build();
  EXPECT_EQ(s.cells[0].marked, 0);
  EXPECT_EQ(s.cells[1].marked, 1);
}

TEST(StepModel, PadViewPreviewOfTheGesture) {
  world::world w;
  w.add(test_note(3840 + 100, 36));  // on page 1, where the gesture's notes would go
  w.add(test_note(3840 * 3, 36));    // far away: not previewed
  stepscr_st.gesture_preview = 1;  // a gesture over page 1, nothing written yet
  stepscr_gc.pv_serial = 4;
  stepscr_gc.pv_page = 1;
  step_snapshot& s = build();
  EXPECT_EQ(s.cell_count, 0);
  ASSERT_EQ(s.preview_count, 1);
  EXPECT_EQ(s.preview[0].offset, 3940);
  EXPECT_EQ(s.preview[0].count, 1);
  stepscr_st.pv_commit[0] = 4;  // the gesture ended
  stepscr_st.pv_commit[3] = 1;
  EXPECT_EQ(build().preview_count, 0);
}

TEST(StepModel, FollowPages) {
  world::world w;
  settings_set_value(SROW_follow, 1);
  struct {
    int64_t position, loop_start, loop_end, seq_ticks;
    int page, follow;
  } cases[] = {
      {3900, -1, -1, 4 * 3840, 1, 2},   // the next page start 7680
      {-1, -1, -1, 4 * 3840, 1, -1},    // stopped
      {3900, -1, -1, 2 * 3840, 1, 0},   // past the sequence end: the first page
      {100, -1, -1, 3840, 0, -1},       // wraps to the shown page
      {3900, 0, 7680, 4 * 3840, 1, 0},  // the loop's end is the wrap point, its start the target
      {3900, 3840, 5000, 4 * 3840, 1, -1},  // the loop's start is the shown page
      {9000, 0, 7680, 4 * 3840, 2, 3},  // past the loop: no loop
  };
  for (const auto& c : cases) {
    stepscr_st.page = c.page;
    stepscr_st.position = c.position;
    w.sequence.put(L::sequence_loop_start, c.loop_start);
    w.sequence.put(L::sequence_loop_end, c.loop_end);
    w.controller.put(L::stepedit_seq_ticks, c.seq_ticks);
    stepscr_model_refresh();
    step_snapshot current, working{};
    stepscr_model_copy_current(&current);
    EXPECT_EQ(current.page_start, c.page * 16);
    int promoted = c.follow >= 0 ? stepscr_model_promote_follow(&working, c.follow, current.seq_index) : 0;
    EXPECT_EQ(promoted, c.follow >= 0) << c.position << " on page " << c.page;
    if (promoted) {
      EXPECT_EQ(working.page_start, c.follow * 16);
    }
    if (c.follow < 0) {
      EXPECT_EQ(stepscr_model_promote_follow(&working, 0, current.seq_index), 0);
    }
  }
  stepscr_st.page = 1;
  stepscr_st.position = 3900;
  stepscr_st.follow_hold = 1;
  stepscr_model_refresh();
  step_snapshot working;
  EXPECT_EQ(stepscr_model_promote_follow(&working, 2, 0), 0) << "following pauses";
}

TEST(StepModel, TrackViewFollowsByQuarters) {
  world::world w;
  settings_set_value(SROW_follow, 1);
  stepscr_st.view = 1;
  stepscr_st.tv_step_index = 3;  // 480-tick steps: 8 quarters a page
  stepscr_st.position = 960 * 9;
  w.controller.put<int64_t>(L::stepedit_seq_ticks, 8 * 3840);
  stepscr_st.tv_scroll = 8;
  stepscr_model_refresh();
  step_snapshot working;
  stepscr_st.tv_scroll = 16;
  EXPECT_EQ(stepscr_model_promote_follow(&working, 0, 0), 1);
  EXPECT_EQ(working.page_start, 16);
}

}  // namespace
