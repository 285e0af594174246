// The step screen's queue and worker, the spread gate, the undo group, the save hooks and the
// Time Correct state, over a fake stock whose UI queue the test runs by hand.
#include <gtest/gtest.h>

#include "tests/sequencer/stepscr/stepscr_fakes.h"

namespace {

// A reference to the one global state, so what a test stores through S is what the queue and the
// exports read.
stepscr_state& S = stepscr_st;

std::vector<std::string> ran;  // "type:spread:job_spread" of each handler run

// job_spread is read while the handler runs, so the third number is the value the handler sees,
// not the one left after the job.
void record(const step_job& job) {
  ran.push_back(std::to_string(job.type) + ":" + std::to_string(job.spread) + ":" +
                std::to_string(S.job_spread.load()));
}

step_job job_of(int type, int flag = 0) {
  step_job j{};
  j.type = type;
  j.flag = flag;
  return j;
}

// Taken by reference, so the table itself is overwritten; a test that needs its own handler
// replaces a row afterwards.
void all_rows_record() {
  for (auto& row : stepscr_handlers) row = record;
}

}  // namespace

TEST(StepQueue, HoldsThirtyTwoJobsInOrderAndDropsTheNext) {
  step_fake f;
  use_fakes(&f);
  all_rows_record();
  // count carries the posting position, so the order can be read back when the jobs run.
  for (int i = 0; i < kJobQueue; i++) {
    step_job j = job_of(JOB_COPY);
    j.count = i;
    ASSERT_EQ(stepscr_job_post(j), 1);
  }
  EXPECT_EQ(stepscr_job_post(job_of(JOB_COPY)), 0);
  EXPECT_EQ(f.posted.size(), size_t(kJobQueue)) << "no closure for the dropped job";
  EXPECT_EQ(count_of(log_text(), "stepscr: job queue full -- dropped\n"), 1);
  std::vector<int> order;
  // Swapped in after the jobs were queued: the handler row is looked up when a job runs, not when
  // it is posted, so these jobs still reach it. The lambda captures nothing and therefore converts
  // to a plain function pointer.
  stepscr_handlers[JOB_COPY] = [](const step_job& j) { ran.push_back(std::to_string(j.count)); };
  run_posted();
  ASSERT_EQ(ran.size(), size_t(kJobQueue));
  for (int i = 0; i < kJobQueue; i++) EXPECT_EQ(ran[i], std::to_string(i));
  // A worker call may find the queue already drained; it must return without running a handler.
  stepscr_job_worker(nullptr);  // a closure with nothing left to run
  EXPECT_EQ(ran.size(), size_t(kJobQueue));
  EXPECT_EQ(stepscr_job_post(job_of(JOB_COPY)), 1) << "room again";
}

TEST(StepQueue, WithoutTheStockQueueNothingIsAccepted) {
  step_fake f;
  use_fakes(&f);
  // Replaces the table that use_fakes put in, so the call must follow it. With no way to reach the
  // UI queue, the post returns 0 instead of keeping a job that would never run.
  stepscr_use_fns(nullptr);  // nothing bound
  EXPECT_EQ(stepscr_job_post(job_of(JOB_COPY)), 0);
}

// The worker runs a job only in the rows it was posted for; the handler sees the job's spread.
TEST(StepQueue, SpreadGate) {
  // posted_spread is in force when the job is posted, worker_spread when it runs. A copy posted
  // with 1 and run under 0 is refused; posted with 1 and run under 1 it gives "5:1:1".
  struct {
    int type, flag, posted_spread, worker_spread;
    const char* expect;  // the handler's record, or "" when refused
  } cases[] = {
      {JOB_COPY, 0, 0, 0, "5:0:0"},
      {JOB_COPY, 0, 1, 0, ""},
      {JOB_COPY, 0, 1, 1, "5:1:1"},
      {JOB_HUMANIZE, 0, 0, 1, ""},
      {JOB_RECORD_STEP, 0, 1, 1, ""},  // never on spread rows
      {JOB_RECORD_STEP, 0, 0, 0, "4:0:0"},
      {JOB_MUTE_NOTES, 0, 1, 0, ""},
      {JOB_MUTE_NOTES, 1, 1, 0, "20:1:-1"},  // Track View's mute is not gated
      {JOB_VALUE, 1, 0, 1, "23:0:-1"},
      {JOB_ERASE_PAGE, 0, 1, 0, "8:1:-1"},  // not gated; no spread for the gather
      {JOB_TYPES + 3, 0, 0, 1, "27:0:-1"},  // above 23: the gesture commit
  };
  for (const auto& c : cases) {
    step_fake f;
    use_fakes(&f);
    all_rows_record();
    // Dropped per case, because ran[0] must be this case's record and a refused job adds none.
    ran.clear();
    // The post copies spread_on into the job, which is the second number of the record.
    S.spread_on.store(c.posted_spread);
    stepscr_job_post(job_of(c.type, c.flag));
    // Set between the post and the run, so the two sides can disagree as they do when the switch
    // happens while a job waits.
    S.spread_state.store(c.worker_spread);
    run_posted();
    std::string got = ran.empty() ? "" : ran[0];
    EXPECT_EQ(got, c.expect) << "type " << c.type << " flag " << c.flag;
    // Holds for refused jobs too, so a later job outside the gate doesn't see a stale value.
    EXPECT_EQ(S.job_spread.load(), -1) << "reset after the job";
  }
  EXPECT_EQ(count_of(log_text(), "stepscr: spread: job 5 of the other rows -- no edit\n"), 1);
  // This job was posted and run with spread 1 on both sides: it gets the same message although the
  // rows agree, since recording a step is refused on spread rows.
  EXPECT_EQ(count_of(log_text(), "stepscr: spread: job 4 of the other rows -- no edit\n"), 1);
}

// The commit's handler is what normally ends the preview. A refused commit never reaches it, so
// the worker has to clear gesture_preview itself or the preview would stay up.
TEST(StepQueue, RefusedGestureCommitEndsItsPreview) {
  step_fake f;
  use_fakes(&f);
  all_rows_record();
  S.spread_on.store(1);
  stepscr_job_post(job_of(JOB_GESTURE));
  S.gesture_preview.store(1);
  S.spread_state.store(0);  // the open reset switched spread off meanwhile
  run_posted();
  EXPECT_TRUE(ran.empty());
  EXPECT_EQ(S.gesture_preview.load(), 0);
}

TEST(StepQueue, SpreadSwitchRunsInline) {
  step_fake f;
  use_fakes(&f);
  all_rows_record();
  int changes = S.changes.load();
  // The requested state equals the current one, so the change counter stays put and no line is
  // logged.
  stepscr_job_post(job_of(JOB_SPREAD, 0));  // off while off: nothing
  run_posted();
  EXPECT_EQ(S.changes.load(), changes);
  EXPECT_EQ(count_of(log_text(), "stepscr: spread"), 0);
  // Values that differ from the reset ones, so the expectations below can tell a reset from a
  // field left alone.
  S.spread_scroll.store(7);
  S.spread_cache_pad.store(12);
  S.refresh_posted.store(1);
  stepscr_job_post(job_of(JOB_SPREAD, 1));
  run_posted();
  // Each table row would have recorded the job, so an empty list shows that the worker handled the
  // switch without the table.
  EXPECT_TRUE(ran.empty()) << "no handler row";
  EXPECT_EQ(S.spread_state.load(), 1);
  EXPECT_EQ(S.spread_scroll.load(), 0);
  EXPECT_EQ(S.spread_cache_pad.load(), -2);
  EXPECT_EQ(S.changes.load(), changes + 1);
  EXPECT_EQ(S.refresh_posted.load(), 0) << "the model refresh ran";
  EXPECT_EQ(count_of(log_text(), "stepscr: spread on\n"), 1);
}

TEST(StepQueue, SelectTrackTakesTheCursorWhenItRuns) {
  step_fake f;
  use_fakes(&f);
  // Static, so the lambda can use it without a capture and still be stored as a plain function.
  static std::vector<int> selected;
  stepscr_up().trksel_set_current.fill([](int index) { selected.push_back(index); });
  S.track_select_pending.store(1);
  S.tv_cursor.store(2);
  S.cursor_moves.store(5);
  stepscr_job_post(job_of(JOB_SELECT_TRACK));
  S.tv_cursor.store(4);  // the cursor moved on before the job ran
  S.cursor_moves.store(6);
  run_posted();
  // The index is read when the job runs: it was posted at cursor 2, and the one selection made is
  // 4.
  EXPECT_EQ(selected, std::vector<int>{4});
  EXPECT_EQ(S.track_select_pending.load(), 0);
  // The worker takes over the move counter as it stands at the run, 6 and not 5. The thread
  // compares the two counters to tell whether a cursor move is still waiting for the stock.
  EXPECT_EQ(S.cursor_moves_applied.load(), 6);
}

namespace {
std::vector<std::string> group_calls;
// The table is a static built on the first call, so the pointer handed to stepscr_use_fns stays
// valid after this function returns.
const stepscr_fns& group_fns() {
  static stepscr_fns f = [] {
    stepscr_fns v = fake_fns();
    v.group_begin = [](void* record, uintptr_t manager, const void* name, const void* second) {
      group_calls.push_back("begin " + std::to_string(manager) + " " + static_cast<const char*>(name) + "|" +
                            static_cast<const char*>(second));
      // Marks the whole 24-byte record. The end function looks at its last byte, 23, and so
      // notices if it is handed a different record than the one begun.
      memset(record, 0x5a, 24);
    };
    v.group_end = [](void* record) {
      group_calls.push_back(static_cast<unsigned char*>(record)[23] == 0x5a ? "end" : "end of another record");
    };
    // Strings are plain text in a 32-byte buffer here, which is why group_begin can read its names
    // as char pointers.
    v.string_make = [](void* s, const char* text) { snprintf(static_cast<char*>(s), 32, "%s", text); };
    v.string_free = [](void*) {};
    return v;
  }();
  return f;
}
}  // namespace

TEST(StepGroup, OneGroupAtATime) {
  step_fake f;
  use_fakes(&f);
  EXPECT_EQ(stepscr_group_begin(0x100, "X"), -1) << "stock functions unbound";
  stepscr_use_fns(&group_fns());
  EXPECT_EQ(stepscr_group_begin(0, "X"), -1) << "no manager";
  EXPECT_EQ(stepscr_group_begin(0x100, "Clear Pad"), 0);
  // The refusal must leave the open group untouched: the end below still closes the record begun
  // for 0x100.
  EXPECT_EQ(stepscr_group_begin(0x200, "Other"), -1) << "one is open";
  stepscr_group_end();
  stepscr_group_end();  // none open: nothing
  // Just the accepted begin and one end reach the stock. 0x100 prints as 256, and nothing follows
  // the bar because the second text is empty.
  EXPECT_EQ(group_calls, (std::vector<std::string>{"begin 256 Clear Pad|", "end"}));
}

namespace {
std::vector<std::string> tc_calls;
fake_object<64> holder;
const stepscr_fns& tc_fns() {
  static stepscr_fns f = [] {
    stepscr_fns v = fake_fns();
    v.set_time_correct = [](uintptr_t at, int value) {
      // The setter expects an address inside the holder, at tcholder_setter_this, not the holder's
      // start; a call with another address shows up as "elsewhere".
      tc_calls.push_back(std::string(at == holder.at() + stock_layout::tcholder_setter_this ? "" : "elsewhere ") +
                         std::to_string(value));
      // Stored as the real setter would, so code that reads the holder afterwards finds the new
      // value.
      holder.put<int32_t>(stock_layout::tcholder_value, value);
    };
    return v;
  }();
  return f;
}
// The zoom holds Time Correct 7 (1/32); the user's 5 (1/16) is aside.
void zoom_holds() {
  S.tc_holder_work.store(holder.at());
  S.tc_holder.store(holder.at());
  S.tc_user_work.store(5);
  S.tc_user.store(5);
  S.tc_zoom.store(7);
  // The current value and the one before it both count as the zoom's, so stepscr_tc_ours accepts 7
  // and 3.
  S.tc_ours_now.store(7);
  S.tc_ours_prev.store(3);
  S.zoom_on.store(1);
  holder.put<int32_t>(stock_layout::tcholder_value, 7);
}
}  // namespace

TEST(StepSaveHooks, TheUserTimeCorrectIsSavedAndTheZoomsComesBack) {
  step_fake f;
  use_fakes(&f);
  stepscr_use_fns(&tc_fns());
  EXPECT_EQ(stepscr_save_begin(), -1) << "nothing aside";
  zoom_holds();
  // Puts the user's 5 into the holder for the save and returns the zoom's 7, which the caller must
  // pass to stepscr_save_end to get it back.
  int value = stepscr_save_begin();
  EXPECT_EQ(value, 7);
  stepscr_save_end(value);
  EXPECT_EQ(tc_calls, (std::vector<std::string>{"5", "7"}));
  EXPECT_EQ(count_of(log_text(), "stepscr: save: Time Correct 16 per bar in the project\n"), 1);
  // the user changed the Time Correct while zoomed: saved as it stands
  tc_calls.clear();
  holder.put<int32_t>(stock_layout::tcholder_value, 2);
  // The holder says 2, not the zoom's 7, so it is the user's own newer choice. The -1 tells
  // stepscr_save_end to restore nothing.
  EXPECT_EQ(stepscr_save_begin(), -1);
  stepscr_save_end(-1);
  EXPECT_TRUE(tc_calls.empty());
  // the value aside is the zoom's own
  S.tc_user_work.store(7);
  holder.put<int32_t>(stock_layout::tcholder_value, 7);
  // User and zoom values are both 7, so the project already gets the right one and no swap is
  // made.
  EXPECT_EQ(stepscr_save_begin(), -1);
}

TEST(StepTimeCorrect, AccessorsAndProjectChange) {
  step_fake f;
  use_fakes(&f);
  // Empty fields hold -1, so a plain comparison would match; a negative value has to be turned
  // away first.
  EXPECT_EQ(stepscr_tc_ours(-1), 0) << "while the fields hold -1 too";
  EXPECT_EQ(stepscr_tc_set_user(4), 0) << "no value aside";
  zoom_holds();
  EXPECT_EQ(stepscr_tc_user(), 5);
  EXPECT_EQ(stepscr_tc_holder(), holder.at());
  EXPECT_EQ(stepscr_tc_ours(7), 1);
  EXPECT_EQ(stepscr_tc_ours(3), 1);
  EXPECT_EQ(stepscr_tc_ours(5), 0);
  // 11 and -1 are refused and leave the 5 in place; 10 is accepted below.
  EXPECT_EQ(stepscr_tc_set_user(11), 0);
  EXPECT_EQ(stepscr_tc_set_user(-1), 0);
  EXPECT_EQ(stepscr_tc_user(), 5);
  EXPECT_EQ(stepscr_tc_set_user(10), 1);
  EXPECT_EQ(stepscr_tc_user(), 10);
  EXPECT_EQ(S.tc_user_work.load(), 10);
  EXPECT_EQ(count_of(log_text(), "stepscr: Time Correct 96 per bar aside (the zoom stays)\n"), 1);
  stepscr_project_change(0x1234, 0x5678);
  EXPECT_EQ(S.project_changed.load(), 1);
  EXPECT_EQ(stepscr_tc_user(), -1);
  EXPECT_EQ(S.tc_user_work.load(), -1);
  EXPECT_EQ(S.tc_zoom.load(), -1);
  EXPECT_EQ(stepscr_tc_ours(7), 0);
  // The previous zoom value is forgotten as well, or the new project's own 3 would be taken for
  // the zoom's.
  EXPECT_EQ(stepscr_tc_ours(3), 0);
  EXPECT_EQ(S.zoom_on.load(), 0);
  EXPECT_EQ(stepscr_tc_holder(), holder.at()) << "the holder stays";
}

TEST(StepExports, ShiftViewBandAndLatency) {
  step_fake f;
  use_fakes(&f);
  int changes = S.changes.load();
  EXPECT_EQ(stepscr_shift(1), 1);
  EXPECT_EQ(S.changes.load(), changes) << "screen off: nothing to redraw";
  S.screen_on.store(1);
  EXPECT_EQ(stepscr_shift(0), 0);
  EXPECT_EQ(stepscr_shift(0), 0);
  // Two releases in a row count one change: the second finds Shift already up.
  EXPECT_EQ(S.changes.load(), changes + 1);
  S.humanize_open.store(1);
  EXPECT_EQ(stepscr_view(1), 1);
  EXPECT_EQ(S.view.load(), 1);
  EXPECT_EQ(S.humanize_open.load(), 0) << "Track View closes the humanize panel";
  EXPECT_EQ(S.changes.load(), changes + 2);
  EXPECT_EQ(stepscr_view(1), 1);
  EXPECT_EQ(S.changes.load(), changes + 2);
  S.band_start.store(202), S.band_end.store(240), S.band_first.store(33);
  int b[3];
  stepscr_band(&b[0], &b[1], &b[2]);
  // Packs the three outputs into one number, 202 240 033, so a single check covers values and
  // order.
  EXPECT_EQ(b[0] * 1000000 + b[1] * 1000 + b[2], 202240033);
  stepscr_lat_mark();
  EXPECT_EQ(S.last_input_us.load(), 0) << "verbose only";
  S.verbose.store(1);
  stepscr_lat_mark();
  EXPECT_EQ(S.last_input_us.load(), f.now_us);
}

TEST(StepOpen, ShortcutResetsPostsOneRefreshAndHoldsFlips) {
  step_fake f;
  use_fakes(&f);
  S.page.store(3);
  S.cursor.store(40);
  S.spread_on.store(1);
  S.window_pick.store(2);
  S.bank_kept.store(4);
  stepscr_in.tv_sel.store(2);
  stepscr_in.pv_paste_ready.store(1);
  stepscr_g.knob_raw[1] = 64;
  stepscr_open_hold();
  EXPECT_EQ(S.page.load(), 0);
  EXPECT_EQ(S.cursor.load(), 0);
  EXPECT_EQ(S.spread_on.load(), 0);
  EXPECT_EQ(S.window_pick.load(), -1);
  EXPECT_EQ(S.bank_kept.load(), INT32_MIN);
  EXPECT_EQ(stepscr_in.tv_sel.load(), 0);
  EXPECT_EQ(stepscr_in.pv_paste_ready.load(), 0);
  EXPECT_EQ(stepscr_in.tv_cursor_sync.load(), 1);
  EXPECT_EQ(stepscr_g.knob_raw[1], -1);
  EXPECT_EQ(S.rows_shown.load(), settings_pv_rows());
  EXPECT_EQ(S.grid.load(), settings_pv_grid());
  EXPECT_EQ(S.fast_polls.load(), 60);
  EXPECT_EQ(f.hold_flips, 120);
  // spread_on was 1, so the reset has to go through the worker as a job; the model refresh is the
  // second closure.
  EXPECT_EQ(f.posted.size(), 2u) << "the spread reset's job and one model refresh";
  stepscr_open_hold();
  EXPECT_EQ(f.posted.size(), 3u) << "the refresh in flight is not posted again";
  run_posted();
  EXPECT_EQ(S.refresh_posted.load(), 0);
  // Step Edit already shown: nothing
  f.step_active = 1;
  // A page other than 0, so a reset run by mistake would be seen.
  S.page.store(2);
  stepscr_open_hold();
  EXPECT_EQ(S.page.load(), 2);
  EXPECT_TRUE(f.posted.empty());
}

TEST(StepModel, SnapshotMatchesTheViewState) {
  step_fake f;
  use_fakes(&f);
  step_snapshot s{};
  S.rows_shown.store(8);
  S.pv_step_index.store(2);  // 240 ticks
  // A page holds 16 steps, so page 2 starts at step 32; the same copy fails for page 1, which
  // starts at 16.
  s.rows = 8, s.step_ticks = 240, s.page_start = 32, s.tc_ticks = 120;
  EXPECT_EQ(stepscr_snapshot_matches(s, 2), 1);
  EXPECT_EQ(stepscr_snapshot_matches(s, 1), 0) << "another page";
  S.zoom.store(1);
  EXPECT_EQ(stepscr_snapshot_matches(s, 2), 0) << "the zoom's step is the Time Correct";
  s.step_ticks = 120;
  EXPECT_EQ(stepscr_snapshot_matches(s, 2), 1);
  s.track_count = 3;
  EXPECT_EQ(stepscr_snapshot_matches(s, 2), 0) << "a Track View copy";
  // Track View: the rows show the track of interest
  S.view.store(1);
  S.tv_rows.store(4);
  S.tv_step_index.store(4);  // 960
  S.tv_scroll.store(16);
  S.tv_cursor.store(5);
  step_snapshot t{};
  // Four rows from row 2 show rows 2 to 5, which puts the cursor's row 5 last.
  t.track_count = 8, t.rows = 4, t.step_ticks = 960, t.page_start = 16, t.pick_track = -1, t.first_row = 2;
  EXPECT_EQ(stepscr_snapshot_matches(t, 0), 1);
  t.pick_track = 1;
  EXPECT_EQ(stepscr_snapshot_matches(t, 0), 0) << "a pick shows from the first row";
  t.first_row = 0;
  EXPECT_EQ(stepscr_snapshot_matches(t, 0), 1);
  t.track_count = 0;
  // Without tracks it is a Pad View copy, which must not be shown in Track View even if the rest
  // fits.
  EXPECT_EQ(stepscr_snapshot_matches(t, 0), 0);
}
