// Step edits on a fake stock project: clearing and cutting a selection or the cursor's row,
// recording a step, the grid and the zoom's borrowed Time Correct, and Erase Page.
#include <gtest/gtest.h>

#include "tests/sequencer/stepscr/stepscr_edit_world.h"

namespace {

using namespace edit;

// Pad 1 (row 0) plays note 36, pad 2 note 37; a step is 240 ticks.
TEST(StepClear, SelectionPopupsByCount) {
  struct Case {
    std::vector<int64_t> notes;
    int mode;
    std::string popup;
  } cases[] = {
      {{}, 0, "|Nothing to clear\nA01  1.1.1-1.2.1"},
      {{480}, 0, ""},  // exactly one note goes without a popup
      {{0, 480, 700}, 0, "|Cleared 3 notes\nA01  1.1.1-1.2.1"},
      {{}, 2, ""},  // a cut that erased nothing: the copy already said so
  };
  for (const Case& k : cases) {
    edit_world w;
    for (int64_t t : k.notes) w.add(test_note(t, 36));
    w.add(test_note(480, 37));  // another row's
    step_job j = selection(JOB_CLEAR, 1, 0, 3);
    j.mode = k.mode;
    post(j);
    EXPECT_TRUE(w.ticks(36).empty());
    EXPECT_EQ(w.ticks(37).size(), 1u);
    EXPECT_EQ(w.popup, k.popup) << k.notes.size();
    if (!k.notes.empty()) {
      EXPECT_EQ(w.erase_name.rfind(nb("Clear Steps"), 0), 0u);
    }
  }
  EXPECT_EQ(count_of(log_text(), "stepscr: clear pads 0001 steps 0..3: 3 notes (of 3)\n"), 1);
}

// ERASE on the cursor cell takes the note farthest off the user's grid: the zoom's value aside
// when it holds the stock Time Correct, else the stock's.
TEST(StepClear, EraseOnTheCursorCellTakesTheFarthestOffGrid) {
  struct Case {
    int user, stock;  // Time Correct values; user -1: no zoom
    std::vector<int64_t> notes, left;
  } cases[] = {
      {-1, 5, {0, 130}, {0}},      // 1/16: 130 is 110 off
      {-1, 5, {120, 360}, {120}},  // both 120 off: the later goes
      {-1, 5, {60, 130}, {60}},
      {7, 3, {60, 130}, {130}},  // 1/32 aside: 60 is 60 off, 130 only 10
      {-1, 5, {130}, {}},
  };
  for (const Case& k : cases) {
    edit_world w;
    w.time_correct(k.stock);
    stepscr_st.tc_user_work.store(k.user);
    for (int64_t t : k.notes) w.add(test_note(t, 36));
    step_job j = selection(JOB_CLEAR, 1, 0, 1);
    j.flag = 1;
    j.step_ticks = 480;
    post(j);
    EXPECT_EQ(w.ticks(36), k.left) << k.notes[0] << " " << k.user;
  }
}

TEST(StepClear, TheCursorRowClearsItsMaskedStepsAsOneUndoStep) {
  edit_world w;
  for (int64_t t : {240, 480, 720, 4320}) w.add(test_note(t, 37));
  w.add(test_note(480, 36));
  step_job j{};
  j.type = JOB_CLEAR;
  j.row = 1;
  j.page = 0;
  j.mask = 0b1010;  // steps 1 and 3
  post(j);
  EXPECT_EQ(w.ticks(37), (std::vector<int64_t>{480, 4320}));
  EXPECT_EQ(w.ticks(36).size(), 1u);
  ASSERT_EQ(w.groups.size(), 1u);
  EXPECT_EQ(w.groups[0].rfind(nb("Clear Steps"), 0), 0u);
  EXPECT_NE(w.groups[0].find("A02"), std::string::npos) << w.groups[0];
  EXPECT_EQ(w.groups_closed, 1);
  EXPECT_EQ(count_of(log_text(), "stepscr: clear row 1 page 0 mask 000a: 2 notes\n"), 1);
  j.mask = 0b10000;  // nothing there: no group
  post(j);
  EXPECT_EQ(w.groups.size(), 1u);
}

TEST(StepRecord, AddsAtTheCursorStepOnce) {
  edit_world w;
  w.pad_bank(1);
  step_job j{};
  j.type = JOB_RECORD_STEP;
  j.pad = 2;  // B03: pad 18, note 54
  j.step = 1;
  j.step_ticks = 480;  // posted on a 1/8 grid: controller step 2
  j.velocity = 0.5f;
  post(j);
  EXPECT_EQ(w.ticks(54), std::vector<int64_t>{480});
  post(j);
  EXPECT_EQ(w.ticks(54).size(), 1u);
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "stepscr: rec step 2 pad 19 note 54: added (vel 0.50)\n"), 1);
  EXPECT_EQ(count_of(log, "stepscr: rec step 2 pad 19: already set\n"), 1);
  j.step = 40;  // past the sequence's end
  post(j);
  EXPECT_EQ(w.added, 1);
}

TEST(StepGrid, SetsTheStockTimeCorrectUnlessTheZoomIsComing) {
  edit_world w;
  step_job j{};
  j.type = JOB_GRID;
  j.flag = 7;
  post(j);
  EXPECT_EQ(w.time_corrects, std::vector<int>{7});
  post(j);  // already so
  stepscr_st.zoom.store(1);
  j.flag = 3;
  post(j);
  EXPECT_EQ(w.time_corrects, std::vector<int>{7});
  w.quantiser.put<float>(L::quant_divisions, 12.0f);  // not the value's
  stepscr_st.zoom.store(0);
  post(j);
  EXPECT_EQ(w.time_corrects, std::vector<int>{7});
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "stepscr: grid 16 -> 32 per bar\n"), 1);
  EXPECT_EQ(count_of(log, "stepscr: grid: the zoom swap is not in yet -- it brings 8 per bar\n"), 1);
  EXPECT_EQ(count_of(log, "stepscr: grid: divisions 12.0 / enum 7 do not match -- no change\n"), 1);
}

TEST(StepZoom, BorrowsTheTimeCorrectAndGivesItBack) {
  edit_world w;
  step_job on{};
  on.type = JOB_ZOOM;
  on.flag = 7;
  post(on);
  EXPECT_EQ(w.time_corrects, std::vector<int>{7});
  EXPECT_EQ(stepscr_tc_user(), 5);
  EXPECT_EQ(stepscr_st.zoom_on.load(), 1);
  EXPECT_EQ(stepscr_tc_ours(7), 1);
  // a grid change while zoomed is the zoom's
  step_job grid{};
  grid.type = JOB_GRID;
  grid.flag = 3;
  post(grid);
  EXPECT_EQ(stepscr_st.tc_zoom.load(), 3);
  EXPECT_EQ(stepscr_tc_user(), 5);
  step_job off{};
  off.type = JOB_ZOOM;
  off.flag = -1;
  post(off);
  EXPECT_EQ(w.time_corrects, (std::vector<int>{7, 3, 5}));
  EXPECT_EQ(stepscr_tc_user(), -1);
  EXPECT_EQ(stepscr_st.zoom_on.load(), 0);
  // the user changes the Time Correct in the stock screen while zoomed: it stays
  post(on);
  w.time_correct(9);
  post(off);
  EXPECT_EQ(w.time_corrects, (std::vector<int>{7, 3, 5, 7}));
  EXPECT_EQ(w.holder.bytes[L::tcholder_value], 9);
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "stepscr: zoom on: 32 per bar (Time Correct 16 per bar aside)\n"), 2);
  EXPECT_EQ(count_of(log, "stepscr: zoom off: Time Correct 16 per bar back\n"), 1);
  EXPECT_EQ(count_of(log, "stepscr: zoom off: Time Correct 16 per bar changed elsewhere -- kept\n"), 1);
  // without the save hook the zoom leaves the Time Correct alone
  w.save_hooked = 0;
  post(on);
  EXPECT_EQ(stepscr_st.zoom_on.load(), 0);
  EXPECT_EQ(count_of(log_text(), "stepscr: zoom: no save hook -- the grid stays the Time Correct\n"), 1);
}

// Page 1 of 1/16 steps spans [3840 - 120, 7680 - 120) for pad 2 (note 37).
TEST(StepErasePage, ErasesThePadsNotesAndPointsOfThePage) {
  edit_world w;
  for (int64_t t : {3600, 3720, 5000, 7559, 7560}) w.add(test_note(t, 37));
  w.add(test_note(5000, 36));
  w.add(test_point(4000, 518, 37));  // the pad's level
  w.add(test_point(4000, 518, 36));
  step_job j{};
  j.type = JOB_ERASE_PAGE;
  j.pad = 1;
  j.page = 1;
  post(j);
  EXPECT_EQ(w.ticks(37), (std::vector<int64_t>{3600, 7560}));
  EXPECT_EQ(w.ticks(36).size(), 1u);
  EXPECT_EQ(w.list().tree().size(), 4u) << "pad 1's point stays";
  EXPECT_EQ(w.erase_name.rfind(nb("Erase Page"), 0), 0u);
  EXPECT_EQ(count_of(log_text(), "stepscr: erase page 1 pad 2: 4 events\n"), 1);
}

TEST(StepErasePage, OnlyNotesWithoutTheStockTestAndNothingForAnotherClip) {
  edit_world w;
  w.fns.erase_filter_match = nullptr;
  w.add(test_note(100, 36));
  w.add(test_point(100, 518, 36));
  step_job j{};
  j.type = JOB_ERASE_PAGE;
  post(j);
  EXPECT_EQ(w.list().tree().size(), 1u);
  w.add(test_note(100, 36));
  test_list other;
  w.eraser_current.put<uintptr_t>(L::ecur_clip, other.addr());
  post(j);
  EXPECT_EQ(w.list().tree().size(), 2u);
  EXPECT_EQ(count_of(log_text(), "stepscr: erase page: objects do not match -- no erase (eraser "), 1);
}

}  // namespace
