// Step copy, cut, paste and duplicate on a fake stock project: where the copied rows land, the
// PASTE question and its Merge and Replace, and the refusals.
#include <gtest/gtest.h>

#include "tests/sequencer/stepscr/stepscr_edit_world.h"
#include "ui/dialog.h"

namespace {

using namespace edit;

constexpr int kB1 = 12;

void copy(int rows, int first, int last, int mode = 0) {
  stepscr_in.pv_paste_ready.store(1);  // as B1 arms it
  step_job j = selection(JOB_COPY, rows, first, last);
  j.mode = mode;
  post(j);
}

void paste(int step, int row, int flag = 0, int mode = 0) {
  step_job j{};
  j.type = JOB_PASTE;
  j.step = step;
  j.row = row;
  j.flag = flag;
  j.mode = mode;
  post(j);
}

// Pad n plays note 35 + n; steps are 240 ticks.
TEST(StepPaste, LandsTheCopyWithItsLengthAndVelocityAsOneUndoStep) {
  edit_world w;
  w.add(test_note(0, 36, 100, 0.25f));
  w.add(test_note(250, 37));  // on the grid line at 240
  w.add(test_note(1000, 37));  // past the copied steps
  copy(0b11, 0, 3);
  paste(8, 0);
  EXPECT_EQ(w.ticks(36), (std::vector<int64_t>{0, 1920}));
  EXPECT_EQ(w.ticks(37), (std::vector<int64_t>{250, 1000, 2170}));
  for (const test_event& e : w.list().tree())
    if (e.tick() == 1920) {
      EXPECT_EQ(e.get<int64_t>(L::ev_length), 100);
      EXPECT_EQ(e.get<float>(L::ev_velocity), 0.25f);
    }
  ASSERT_EQ(w.groups.size(), 1u);
  EXPECT_EQ(w.groups[0].rfind(nb("Paste Steps"), 0), 0u);
  EXPECT_EQ(w.groups_closed, 1);
  EXPECT_EQ(stepscr_in.pv_paste_ready.load(), 0) << "one paste per copy";
  paste(12, 0);
  EXPECT_EQ(w.ticks(36).size(), 2u) << "disarmed";
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "stepscr: copy pads 0003 steps 0..3: 2 notes\n"), 1);
  EXPECT_EQ(count_of(log, "stepscr: paste step 8 row 1 mode 0: 0 cleared, 2 added, 0 skipped\n"), 1);
}

// The copied rows keep their spacing from the destination row; all 16 rows land on row 0; rows
// past the bank are skipped.
TEST(StepPaste, RowMasks) {
  struct Case {
    int rows, to_row;
    std::vector<int> notes;  // where the copied notes land
  } cases[] = {
      {0b1010, 0, {36, 38}}, {0b1010, 4, {40, 42}}, {0b1010, 14, {50}}, {0xffff, 7, {36, 37, 39}},
  };
  for (const Case& k : cases) {
    edit_world w;
    w.add(test_note(0, 37));
    w.add(test_note(0, 39));
    w.add(test_note(0, 36));  // an unselected row's
    copy(k.rows, 0, 0);
    paste(4, k.to_row);
    std::vector<int> landed;
    for (const test_event& e : w.list().tree())
      if (e.tick() == 960) landed.push_back(e.b[L::ev_note]);
    std::sort(landed.begin(), landed.end());
    EXPECT_EQ(landed, k.notes) << k.rows << " to row " << k.to_row;
  }
}

TEST(StepPaste, AsksThenMergesOrReplaces) {
  for (int answer : {kAnswerB2, kAnswerB3}) {
    edit_world w;
    stepscr_st.screen_on.store(1);
    w.add(test_note(10, 36));
    w.add(test_note(0, 37));
    w.add(test_note(960, 36, 60, 0.9f));  // pad 1 has a note in the destination step
    w.add(test_note(980, 38));            // a row the copy does not hold
    copy(0b11, 0, 0);
    paste(4, 0);
    EXPECT_EQ(dialog_open(), 1);
    EXPECT_EQ(w.list().tree().size(), 4u) << "nothing yet";
    EXPECT_EQ(stepscr_paste_q_valid(), 1);
    stepscr_paste_answer(answer);
    run_posted();
    EXPECT_EQ(w.ticks(37), (std::vector<int64_t>{0, 960}));
    EXPECT_EQ(w.ticks(38), std::vector<int64_t>{980});
    if (answer == kAnswerB2) {  // the step already had pad 1: its copy is skipped
      EXPECT_EQ(w.ticks(36), (std::vector<int64_t>{10, 960}));
      EXPECT_EQ(count_of(log_text(), "0 cleared, 1 added, 1 skipped\n"), 1);
    } else {
      EXPECT_EQ(w.ticks(36), (std::vector<int64_t>{10, 970}));
      EXPECT_EQ(count_of(log_text(), "1 cleared, 2 added, 0 skipped\n"), 1);
      EXPECT_EQ(w.groups.size(), 1u) << "the clear and the paste are one Undo step";
    }
  }
}

TEST(StepPaste, CancelKeepsAPasteArmedButNotADuplicate) {
  for (int mode : {0, 1}) {
    edit_world w;
    w.add(test_note(0, 36));
    w.add(test_note(240, 36));
    copy(1, 0, 0, mode);
    paste(1, 0, 0, mode);
    ASSERT_TRUE(dialog_open());
    EXPECT_EQ(dialog_note(kB1, 127), 1) << "the question's Cancel";
    dialog_note(kB1, 0);
    EXPECT_EQ(stepscr_in.pv_paste_ready.load(), mode ? 0 : 1);
    EXPECT_EQ(w.ticks(36).size(), 2u);
  }
}

// A paste that finds the PASTE question already open is refused without taking the open
// question's place: its answer still belongs to the first paste.
TEST(StepPaste, ARefusedQuestionKeepsTheOpenOnesPaste) {
  edit_world w;
  w.add(test_note(0, 36));
  w.add(test_note(240, 36));
  copy(1, 0, 0);
  paste(1, 0);
  ASSERT_TRUE(dialog_open());
  paste(1, 0, 0, 1);
  EXPECT_EQ(count_of(log_text(), "stepscr: paste: a question is open -- no paste\n"), 1);
  dialog_note(kB1, 127);
  dialog_note(kB1, 0);
  EXPECT_EQ(stepscr_in.pv_paste_ready.load(), 1) << "the paste's Cancel, not the duplicate's";
}

// Without its undo group an edit would land as several Undo steps: it is refused whole.
TEST(StepPaste, NoUndoGroupNoEdit) {
  struct {
    int step, flag;
  } cases[] = {{3, 0} /* onto empty steps */, {1, 2} /* Replace */};
  for (const auto& c : cases) {
    edit_world w;
    w.add(test_note(0, 36));
    w.add(test_note(240, 36));
    copy(1, 0, 0);
    w.host.put<uintptr_t>(L::host_manager, 0);
    const int refusals = count_of(log_text(), "stepscr: paste: no undo group -- no paste\n");
    paste(c.step, 0, c.flag);
    EXPECT_EQ(w.ticks(36), (std::vector<int64_t>{0, 240})) << "flag " << c.flag;
    EXPECT_EQ(count_of(log_text(), "stepscr: paste: no undo group -- no paste\n"), refusals + 1);
  }
  edit_world w;
  w.add(test_note(0, 36));
  w.add(test_note(480, 36));
  w.host.put<uintptr_t>(L::host_manager, 0);
  step_job j{};
  j.type = JOB_CLEAR;
  j.row = 0;
  j.mask = 0b101;
  post(j);
  EXPECT_EQ(w.ticks(36).size(), 2u);
  EXPECT_EQ(w.erases, 0);
  EXPECT_EQ(count_of(log_text(), "stepscr: clear row 0 page 0: no undo group -- nothing\n"), 1);
}

// Spread rows of pad 3 (note 38), tune rows from value 0: a row is its tune value.
test_event tuned(int64_t tick, int value) {
  test_event e = test_note(tick, 38);
  stepscr_set_variant(e.b, 2, value);
  return e;
}
void tune_rows(edit_world& w) {
  stepscr_st.spread_on.store(1);
  stepscr_st.spread_state.store(1);
  w.current_pad(2);
}

// A spread paste sets each note's variation to its row's value; a tick the pad's note already
// holds moves later by up to half a step, and is skipped when all of those are taken.
TEST(StepPaste, SpreadRowsTakeTheirRowsValue) {
  for (int taken : {1, 120}) {
    edit_world w;
    tune_rows(w);
    w.add(tuned(0, 3));
    for (int64_t t = 240; t < 240 + taken; t++) w.add(tuned(t, 7));
    copy(1 << 3, 0, 0);
    paste(1, 5);
    if (taken == 1) {
      EXPECT_EQ(count_of(log_text(), "stepscr: paste: tick 240 of pad 3 taken -- at 241\n"), 1);
      EXPECT_EQ(count_of(log_text(), "1 added, 0 skipped\n"), 1);
      int tune = 99;
      for (const test_event& e : w.list().tree())
        if (e.tick() == 241) tune = stepscr_note_variant(e.b, 2);
      EXPECT_EQ(tune, 5);
    } else {
      EXPECT_EQ(count_of(log_text(), "0 added, 1 skipped\n"), 1) << "ticks 240..359 all taken";
    }
  }
}

// A spread row's clear erases only that row's variation in the step, as one stock erase.
TEST(StepPaste, SpreadRowClearTakesItsVariationOnly) {
  edit_world w;
  tune_rows(w);
  w.add(tuned(0, 3));
  w.add(tuned(10, 4));
  w.add(tuned(240, 3));
  step_job j{};
  j.type = JOB_CLEAR;
  j.row = 3;
  j.mask = 0b1;
  post(j);
  EXPECT_EQ(w.ticks(38), (std::vector<int64_t>{10, 240}));
  EXPECT_EQ(w.erases, 1);
  EXPECT_EQ(w.erase_name.rfind(nb("Clear Steps"), 0), 0u);
  EXPECT_EQ(w.groups_closed, 1);
}

TEST(StepPaste, Refusals) {
  {  // onto its own steps
    edit_world w;
    w.add(test_note(0, 36));
    copy(1, 0, 1);
    paste(0, 0);
    EXPECT_EQ(w.ticks(36).size(), 1u);
    EXPECT_EQ(stepscr_in.pv_paste_ready.load(), 1) << "still armed";
    EXPECT_EQ(count_of(log_text(), "stepscr: paste: on the source -- nothing\n"), 1);
  }
  {  // a duplicate past the end
    edit_world w;
    w.add(test_note(0, 36));
    copy(1, 0, 0, 1);
    paste(64, 0, 0, 1);
    EXPECT_EQ(w.popup, "Duplicate|Past the end");
    EXPECT_EQ(stepscr_in.pv_paste_ready.load(), 0);
  }
  {  // a copy of pad rows onto spread rows
    edit_world w;
    w.add(test_note(0, 36));
    copy(1, 0, 0);
    stepscr_st.spread_on.store(1);
    stepscr_st.spread_state.store(1);
    paste(4, 0);
    EXPECT_EQ(w.popup, "Paste|The copy has pad rows");
    EXPECT_EQ(w.ticks(36).size(), 1u);
    EXPECT_EQ(stepscr_in.pv_paste_ready.load(), 0);
  }
  {  // a copy of spread rows onto pad rows
    edit_world w;
    tune_rows(w);
    w.add(tuned(0, 3));
    copy(1 << 3, 0, 0);
    stepscr_st.spread_on.store(0);
    stepscr_st.spread_state.store(0);
    paste(4, 0);
    EXPECT_EQ(w.popup, "Paste|The copy has Spread rows");
    EXPECT_EQ(w.ticks(38).size(), 1u);
    EXPECT_EQ(stepscr_in.pv_paste_ready.load(), 0);
  }
  for (int mode : {0, 2}) {  // nothing to copy: the cut's clear shows nothing more
    edit_world w;
    copy(1, 0, 3, mode);
    EXPECT_EQ(w.popup, mode ? "Cut|Nothing to copy" : "Copy|Nothing to copy");
    EXPECT_EQ(stepscr_in.pv_paste_ready.load(), 0);
  }
}

// B1 arms the copy before the job runs; a job the full queue drops leaves nothing armed, so a
// later B3 cannot paste the older copy.
TEST(StepPaste, AnArmedPostTheQueueDropsDisarms) {
  edit_world w;
  step_job filler{};
  filler.type = JOB_GRID;
  for (int i = 0; i < kJobQueue; i++) ASSERT_EQ(stepscr_job_post(filler), 1);
  step_job j = selection(JOB_COPY, 1, 0, 0);
  EXPECT_EQ(stepscr_post_armed(j, &stepscr_in.pv_paste_ready), 0);
  EXPECT_EQ(stepscr_in.pv_paste_ready.load(), 0);
  ::world::posted.clear();
}

}  // namespace
