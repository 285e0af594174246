// The step screen thread's cycle with an injected clock, screen and model: opening and closing,
// the zoom's Time Correct, the flags and band for the input side, resting knob gestures, the
// "Page" label, model refreshes, following the playhead, dropped Track View selections, the
// draw decision and the zoom's pad lights.
#include <gtest/gtest.h>

#include "tests/sequencer/stepscr/stepscr_fakes.h"

namespace {

stepscr_state& S = stepscr_st;

// n cycles of 30 ms.
void cycles(step_fake& f, int n = 1) {
  // The clock moves before the cycle runs, so time limits can be counted in cycles: 17 of them are
  // 510 ms.
  for (int i = 0; i < n; i++) {
    f.now_us += 30000;
    stepscr_thread_cycle();
  }
}

// A valid Pad View page as the view state asks for it: 16 rows of 240-tick steps, two pages.
void pad_view_model(step_fake& f) {
  step_snapshot& m = f.model;
  memset(&m, 0, sizeof m);
  m.valid = 1;
  m.rows = 16;
  m.step_ticks = 240;
  m.tc_ticks = 240;
  // 16 steps of 240 ticks make a 3840-tick page, so 7680 ticks are exactly two pages.
  m.seq_ticks = 7680;
  m.seq_index = 0;
  m.cursor_row = 2;
  // The memset left 0 here; -1 is the value for no pick.
  m.pick_track = -1;
  // The view state has to ask for the same rows and step as the model holds, or the copy does not
  // match the view and is not usable for drawing.
  S.rows_shown.store(16);
  S.pv_step_index.store(kPvStepStart);
}

std::vector<int> posted_types;
// Type and flag in one number; a flag of -1 therefore reads as one less than the type's hundred,
// as in JOB_ZOOM * 100 - 1.
void record_type(const step_job& j) { posted_types.push_back(j.type * 100 + j.flag); }

struct StepThread : testing::Test {
  step_fake f;
  void SetUp() override {
    use_fakes(&f);
    // The thread keeps state from cycle to cycle, so it is put back before a test runs its first
    // one.
    stepscr_thread_reset();
    for (auto& row : stepscr_handlers) row = record_type;
    posted_types.clear();
  }
  // Step Edit opens and the thread has seen it.
  void open() {
    // One cycle notices the screen, then the jobs it posted are run and their records dropped, so
    // a test sees just what comes after the opening.
    f.step_active = 1;
    cycles(f);
    run_posted();
    posted_types.clear();
  }
};

}  // namespace

TEST_F(StepThread, OpensFreshOnceStaysOpenUnderItsOwnScreensAndClosesAfterTenCycles) {
  S.verbose.store(1);
  S.page.store(5);
  open();
  EXPECT_EQ(S.page.load(), 0) << "the open reset ran";
  EXPECT_EQ(S.screen_on.load(), 1);
  cycles(f, 3);
  EXPECT_EQ(count_of(log_text(), "stepscr: opens fresh\n"), 1);
  // Sample Select over Step Edit: hidden, not closed
  f.step_active = 0;
  // A screen with this vt counts as one opened from Step Edit, so the ten-cycle countdown to
  // closing does not run under it.
  f.over = 0x9000, f.over_vt = 0x700;
  // Closing shuts this panel and mere hiding does not, so it tells the two apart.
  S.humanize_open.store(1);
  // Twice the ten cycles that close the screen under an unrelated one.
  cycles(f, 20);
  EXPECT_EQ(S.screen_on.load(), 0);
  EXPECT_EQ(S.humanize_open.load(), 1);
  f.over = 0, f.over_vt = 0;
  f.step_active = 1;
  cycles(f, 2);
  EXPECT_EQ(count_of(log_text(), "stepscr: opens fresh\n"), 1) << "back without a reset";
  // an unrelated screen: open for nine more cycles, closed at the tenth
  f.step_active = 0;
  f.over = 0x9100, f.over_vt = 0x1230;
  // Nine cycles are still within the grace; the next one closes and logs the vt of the screen
  // found on top.
  cycles(f, 9);
  EXPECT_EQ(count_of(log_text(), "stepscr: closed"), 0);
  cycles(f);
  EXPECT_EQ(count_of(log_text(), "stepscr: closed, screen vt 0x1230\n"), 1);
  EXPECT_EQ(S.humanize_open.load(), 0);
  f.step_active = 1;
  f.over = 0;
  cycles(f);
  EXPECT_EQ(count_of(log_text(), "stepscr: opens fresh\n"), 2);
}

TEST_F(StepThread, AProjectChangeWhileHiddenResetsAtTheNextOpening) {
  S.verbose.store(1);
  open();
  f.step_active = 0;
  f.over = 0x9000, f.over_vt = 0x700;  // under Sample Select: kept open
  cycles(f, 2);
  // Coming back from Sample Select alone would not reset anything; the flag set here makes the
  // thread treat the next showing as a fresh opening.
  stepscr_project_change(0, 0);
  cycles(f);
  f.over = 0, f.over_vt = 0;
  f.step_active = 1;
  cycles(f);
  EXPECT_EQ(count_of(log_text(), "stepscr: opens fresh\n"), 2);
}

TEST_F(StepThread, TheZoomHoldsTimeCorrectOnlyWhileOpenInPadView) {
  open();
  S.zoom.store(1);
  S.grid.store(7);
  cycles(f);
  run_posted();
  // The job carries the grid value 7 as its flag.
  EXPECT_EQ(posted_types, std::vector<int>{JOB_ZOOM * 100 + 7});
  // The recording handler does not set zoom_on, so to the thread the request has not taken. It
  // waits ten cycles and asks again on the eleventh.
  cycles(f, 10);
  run_posted();
  EXPECT_EQ(posted_types.size(), 1u) << "ten cycles before asking again";
  cycles(f);
  run_posted();
  EXPECT_EQ(posted_types.size(), 2u) << "retried: the zoom did not take";
  S.zoom_on.store(1);  // the job took
  posted_types.clear();
  cycles(f, 3);
  // Track View hands the Time Correct back
  S.view.store(1);
  cycles(f);
  run_posted();
  // A flag of -1 asks for the user's value back instead of naming a new one.
  EXPECT_EQ(posted_types, std::vector<int>{JOB_ZOOM * 100 - 1});
  // without the project-save hook the zoom never holds it
  posted_types.clear();
  S.view.store(0);
  S.zoom_on.store(0);
  f.save_hooked = 0;
  // More than the retry wait, so the missing job cannot be put down to the pause between two
  // requests.
  cycles(f, 12);
  run_posted();
  EXPECT_TRUE(posted_types.empty());
}

TEST_F(StepThread, KnobFxAndNoteRepeatLeaveTheirBandsAndTheInputToTheStock) {
  open();
  EXPECT_EQ(f.btnled, 1) << "Pad View swaps SAMPLE and SEQ";
  struct {
    int kfx, nr;
    int screen_on, repeat_over, start, end, first;
  } cases[] = {
      {0, 0, 1, 0, 0, 0, 0},
      {1, 0, 0, 0, 202, 240, 33},
      {0, 1, 0, 1, 4, 47, 0},
      {1, 1, 0, 0, 202, 240, 33},
  };
  for (const auto& c : cases) {
    // When both are on, Knob FX wins: the band is 202..240 and repeat_over stays 0, as in the last
    // case.
    f.knob_fx = c.kfx, f.note_repeat = c.nr;
    cycles(f);
    int b[3];
    stepscr_band(&b[0], &b[1], &b[2]);
    EXPECT_EQ(S.screen_on.load(), c.screen_on) << c.kfx << c.nr;
    EXPECT_EQ(S.repeat_over.load(), c.repeat_over) << c.kfx << c.nr;
    EXPECT_EQ(b[0], c.start);
    EXPECT_EQ(b[1], c.end);
    EXPECT_EQ(b[2], c.first);
  }
  // Logged when the band changes, not per cycle: it appears in the second case, gives way to 4..47
  // in the third and comes back in the fourth.
  EXPECT_EQ(count_of(log_text(), "stepscr: shown band 202..240 top 33\n"), 2);
  S.view.store(1);
  cycles(f);
  // The button swap belongs to Pad View, so Track View lets it go although the screen is still
  // shown.
  EXPECT_EQ(f.btnled, 0);
  S.view.store(0);
  cycles(f);
  f.step_active = 0;
  cycles(f);
  EXPECT_EQ(f.btnled, 0) << "released when hidden";
  EXPECT_EQ(S.screen_on.load(), 0);
}

TEST_F(StepThread, RestingGesturesArePostedOnce) {
  open();
  stepscr_gestures& g = stepscr_g;
  {
    // The input side and the thread share the gestures, so the fields are changed under the mutex;
    // it is released before the cycles, which need it too.
    std::lock_guard hold(g.gesture_mutex);
    g.value.pending = 1;
    g.value.job.type = JOB_VALUE;
    g.value.serial = 4;
    g.value.amount = 3;
    g.value.turn_ms = f.now_us / 1000;
  }
  static std::vector<step_job> values;
  stepscr_handlers[JOB_VALUE] = [](const step_job& j) { values.push_back(j); };
  // 16 cycles are 480 ms since the last turn and still count as turning; the 17th makes 510 ms and
  // posts the value.
  cycles(f, 16);  // 480 ms
  run_posted();
  EXPECT_TRUE(values.empty());
  cycles(f);
  run_posted();
  ASSERT_EQ(values.size(), 1u);
  // The job takes the gesture's serial as its count and the amount as its value.
  EXPECT_EQ(values[0].count, 4);
  EXPECT_EQ(values[0].value, 3);
  cycles(f, 5);
  run_posted();
  EXPECT_EQ(values.size(), 1u) << "the same amount is not posted again";
  // a Pad View gesture of the cursor column whose bank went away ends with its last job; one
  // that changed nothing ends with its preview
  static std::vector<step_job> commits;
  stepscr_handlers[JOB_GESTURE] = [](const step_job& j) { commits.push_back(j); };
  // The first round has a change to commit, the second has none.
  for (int changed : {1, 0}) {
    int changes = S.changes.load();
    {
      std::lock_guard hold(g.gesture_mutex);
      g.pv.kind = 2;
      g.pv.cols = 1;
      g.pv.changed = changed;
      g.pv.posted_any = 0;
      g.pv.bank = 3;
    }
    // The gesture was made on bank 3 but 4 is kept now, so its target is gone and the thread must
    // end it without waiting for more turns.
    S.bank_kept.store(4);
    S.gesture_preview.store(1);
    cycles(f);
    run_posted();
    EXPECT_EQ(g.pv.kind, 0);
    EXPECT_EQ(g.pv.cols, 0);
    // With a change the last job is posted, and the recording handler leaves the preview at 1.
    // Without one no job follows, so the thread clears it itself.
    EXPECT_EQ(S.gesture_preview.load(), changed) << "the job's handler ends the preview";
    EXPECT_GT(S.changes.load(), changes);
  }
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0].flag, 1);
}

TEST_F(StepThread, PageLabelFollowsTheEraseQuestion) {
  open();
  S.erase_q_state.store(2);
  // The time the wait began; a state that never sees its question is timed out from here.
  S.erase_q_ms.store(f.now_us / 1000);
  cycles(f);
  EXPECT_EQ(S.erase_q_state.load(), 2) << "waiting for the question";
  f.question = 1;
  cycles(f);
  // State 3 means the label is up; it goes back to 0 and is hidden once the question is gone.
  EXPECT_EQ(S.erase_q_state.load(), 3);
  EXPECT_EQ(f.label, "Page");
  EXPECT_EQ(f.updates.back(), "b2 show");
  cycles(f, 3);
  f.question = 0;
  cycles(f);
  EXPECT_EQ(S.erase_q_state.load(), 0);
  EXPECT_EQ(f.updates.back(), "b2 hide");
  // armed but never built: gone after two seconds
  S.erase_q_state.store(1);
  S.erase_q_ms.store(f.now_us / 1000);
  // 66 cycles are 1980 ms, just short of the limit; two more make 2040 ms and drop the state.
  cycles(f, 66);
  EXPECT_EQ(S.erase_q_state.load(), 1);
  cycles(f, 2);
  EXPECT_EQ(S.erase_q_state.load(), 0);
}

TEST_F(StepThread, OneRefreshInFlightAndEveryFifthQuietCycle) {
  open();
  // Empties the queue, since a refresh still in flight would hold back the ones counted below.
  run_posted();
  auto refreshes = [&] {
    int n = 0;
    // Counted by invoker, because the queue can hold other closures as well.
    for (const ui_closure& c : f.posted) n += c.invoker == stepscr_model_refresh;
    return n;
  };
  cycles(f, 4);
  EXPECT_EQ(refreshes(), 0) << "quiet";
  cycles(f);
  EXPECT_EQ(refreshes(), 1) << "the fifth quiet cycle";
  // The change asks for a refresh, but the earlier one has not run yet, so a second must not be
  // queued.
  S.changes.fetch_add(1);
  cycles(f, 3);
  EXPECT_EQ(refreshes(), 1) << "one in flight";
  run_posted();
  // Requests are worked off by cycles whose refresh actually runs; after two such rounds none is
  // left.
  S.refresh_requests.store(2);
  cycles(f);
  run_posted();
  cycles(f);
  run_posted();
  EXPECT_EQ(S.refresh_requests.load(), 0);
  // hidden: none
  f.step_active = 0;
  cycles(f, 10);
  EXPECT_EQ(refreshes(), 0);
}

TEST_F(StepThread, FollowsThePlayheadAndANewSequenceStartsAtItsFirstPage) {
  pad_view_model(f);
  open();
  cycles(f, 2);
  EXPECT_EQ(S.pages.load(), 2);
  settings_set_follow_playhead(1);
  // 3900 / 3840 rounds down to 1, so the view has to move from page 0 to page 1.
  f.playhead = 3900;  // page 1 of 3840-tick pages
  f.running = 1;
  S.follow_hold.store(1);
  cycles(f);
  EXPECT_EQ(S.position.load(), 3900);
  EXPECT_EQ(S.follow_hold.load(), 0) << "the transport started: following again";
  EXPECT_EQ(S.page.load(), 1);
  EXPECT_EQ(f.promoted, std::vector<int>{1});
  f.running = 0;
  cycles(f);
  // A stopped transport reports -1, which no real tick position can be mistaken for.
  EXPECT_EQ(S.position.load(), -1);
  S.cursor.store(20);
  S.page.store(1);
  stepscr_in.pv_sel.store(2);
  // Another sequence index with the same length: the index alone must send page, cursor and
  // selection back to the start.
  f.model.seq_index = 1;
  cycles(f);
  EXPECT_EQ(S.page.load(), 0);
  EXPECT_EQ(S.cursor.load(), 0);
  EXPECT_EQ(stepscr_in.pv_sel.load(), 0);
}

TEST_F(StepThread, TrackViewDropsItsSelectionWhenTracksComeAndFollowsTheCurrentTrack) {
  S.view.store(1);
  S.tv_rows.store(16);
  S.tv_step_index.store(kTvStepStart);
  // A reference into the fake, so the later changes are what the thread reads on its next cycle.
  step_snapshot& m = f.model;
  m.valid = 1, m.rows = 16, m.step_ticks = 960, m.seq_ticks = 15360, m.track_count = 2, m.pick_track = -1;
  m.current_index = 0, m.track_number = 1;
  open();
  cycles(f);
  EXPECT_EQ(S.tv_cursor.load(), 0);
  stepscr_in.tv_sel.store(2);
  stepscr_in.tv_mask.store(3);
  stepscr_in.tv_paste_ready.store(1);
  // A selection is kept as track rows, which may name other tracks once the count changes; that is
  // why mask and copy go with it.
  m.track_count = 3, m.track_number = 2, m.current_index = 1;
  cycles(f);
  EXPECT_EQ(count_of(log_text(), "stepscr: tracks 2 -> 3: selection + copy dropped\n"), 1);
  EXPECT_EQ(stepscr_in.tv_sel.load(), 0);
  EXPECT_EQ(stepscr_in.tv_mask.load(), 0u);
  EXPECT_EQ(stepscr_in.tv_paste_ready.load(), 0);
  EXPECT_EQ(S.tv_cursor.load(), 1) << "the cursor goes to the stock's current track";
  // a cursor move not yet carried out by the stock keeps the cursor where the user put it
  S.tv_cursor.store(2);
  // One move is counted and none applied, so the thread leaves the cursor at 2 although the
  // stock's track number changes.
  S.cursor_moves.store(1);
  m.track_number = 1;
  cycles(f);
  EXPECT_EQ(S.tv_cursor.load(), 2);
}

TEST_F(StepThread, DrawsOnlyWhatWouldDiffer) {
  pad_view_model(f);
  S.fast_polls.store(60);
  open();
  EXPECT_EQ(f.hold_flips, 0) << "the flips held for the opening are released";
  // Counts whole-grid pushes; moves of the playhead line are counted apart, in line_moves.
  auto pushes = [&] {
    int n = 0;
    for (const auto& u : f.updates) n += u == "grid show";
    return n;
  };
  int first = pushes();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(S.fast_polls.load(), 0) << "the first push ends the fast start";
  cycles(f, 5);
  EXPECT_EQ(pushes(), 1) << "nothing changed";
  f.model.cells[0].row = 1;
  f.model.cell_count = 1;
  cycles(f);
  EXPECT_EQ(pushes(), 2) << "the model changed";
  // The counter alone forces a push, even with an unchanged model.
  S.changes.fetch_add(1);
  cycles(f);
  EXPECT_EQ(pushes(), 3);
  f.playhead = 480, f.running = 1;
  int lines = f.line_moves;
  cycles(f);
  // The line is moved on the existing frame, so the grid isn't pushed again.
  EXPECT_EQ(pushes(), 3) << "a playhead move alone moves the line";
  EXPECT_GT(f.line_moves, lines);
  f.line_answer = 0;  // the line cannot be moved on the frame: the region goes whole
  f.playhead = 720;
  cycles(f);
  EXPECT_EQ(pushes(), 4);
  f.step_active = 0;
  cycles(f);
  EXPECT_EQ(f.updates.back(), "grid hide");
  EXPECT_EQ(count_of(log_text(), "stepscr: bank 0 window 0/16 sel 2 page 0 step 240 len 7680 notes 0\n"), 1);
}

TEST_F(StepThread, ZoomPadLightsWord) {
  pad_view_model(f);
  f.model.step_ticks = 240, f.model.tc_ticks = 240;
  // 2880 ticks end after step 11, so steps 12 to 15 set the top four bits: 0xf000.
  f.model.seq_ticks = 240 * 12;  // the page's last four steps lie past the end
  f.model.cell_count = 3;
  f.model.cells[0] = {2, 0, 60, 60, 1, 0, 0, 0, 1, 0, 0};      // step 0
  // Off the grid by 10 ticks: rounding to the nearest step gives 720 / 240 = 3, where rounding
  // down would give 2.
  f.model.cells[1] = {2, 710, 60, 60, 1, 0, 0, 0, 1, 0, 710};  // snaps to 720: step 3
  f.model.cells[2] = {5, 240, 60, 60, 1, 0, 0, 0, 1, 0, 240};  // another row
  stepscr_in.zoom_pads_held.store(0x8001);
  // 500 / 240 rounds down to step 2. The word stores the step plus one, hence 3.
  f.playhead = 500, f.running = 1;
  open();
  S.zoom.store(1);
  cycles(f);
  uint64_t w = stepscr_pad_leds_word.load();
  EXPECT_EQ(w & 1, 1u);
  EXPECT_EQ((w >> 1) & 0xffff, 0b1001u) << "the highlighted row's steps";
  EXPECT_EQ((w >> 17) & 31, 3u) << "playhead on step 2";
  EXPECT_EQ((w >> 32) & 0xffff, 0x8001u);
  EXPECT_EQ(w >> 48, 0xf000u);
  stepscr_in.sample_held.store(1);
  cycles(f);
  w = stepscr_pad_leds_word.load();
  // While SAMPLE is held, the step, playhead, held-pad and past-the-end fields are empty;
  // otherwise the exact comparison would fail.
  EXPECT_EQ(w, 1u | 1u << 22 | uint64_t(2) << 23);
  S.zoom.store(0);
  cycles(f);
  EXPECT_EQ(stepscr_pad_leds_word.load(), 0u) << "no zoom: the lights are the stock's";
  int posts = 0;
  for (const ui_closure& c : f.posted) posts += c.invoker == stepscr_pad_leds;
  // The word changed over three cycles without the queue being run, yet one closure is waiting.
  EXPECT_EQ(posts, 1) << "one light job in flight";
}
