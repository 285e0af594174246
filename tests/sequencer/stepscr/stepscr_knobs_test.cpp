// The step screen's knob gestures on an injected clock and model: coarse units, landing on the
// Time Correct grid, K2's floor, K3's absolute velocity, the value gesture's range, jobs posted
// after rest, drops and full queues, the page shown first, the Track View's jobs and the
// humanize knobs. Jobs are seen as the worker hands them to the handler rows.
#include <gtest/gtest.h>

#include "tests/sequencer/stepscr/stepscr_fakes.h"
#include "tests/sequencer/stepscr/stepscr_world.h"
#include "ui/ktake.h"

namespace {

namespace L = stock_layout;
stepscr_state& S = stepscr_st;
stepscr_gestures& G = stepscr_g;

constexpr int K1 = 16, K2 = 17, K3 = 18, FADER = 20;

std::vector<step_job> jobs;
int takeover_mode = -1;  // -1 as unreadable: the knob position is the value

struct knob_world : world::world {
  step_fake f;
  fake_object<32> quantiser, qsettings;
  stepscr_env env;

  knob_world() {
    takeover_mode = -1;
    stepscr_g.~stepscr_gestures();
    new (&stepscr_g) stepscr_gestures();
    stepscr_in.~stepscr_input_state();
    new (&stepscr_in) stepscr_input_state();
    stepscr_rin.~stepscr_render_inputs();
    new (&stepscr_rin) stepscr_render_inputs();
    controller.put(L::stepedit_quantiser, quantiser.at());
    quantiser.put(L::quant_settings, qsettings.at());
    time_correct(16, false);
    use_fakes(&f);
    env = fake_env();
    env.knob_takeover = [] { return takeover_mode; };
    env.fader_takeover = [] { return takeover_mode; };
    stepscr_use_env(&env);
    stepscr_thread_reset();
    for (auto& row : stepscr_handlers) row = [](const step_job& j) { jobs.push_back(j); };
    jobs.clear();
    step_snapshot& m = f.model;
    memset(&m, 0, sizeof m);
    m.valid = 1, m.rows = 16, m.step_ticks = 240, m.tc_ticks = 240, m.seq_ticks = 7680, m.cursor_row = 0;
    m.pick_track = -1;
    S.rows_shown.store(16);
    S.screen_on.store(1);
    S.steps.store(32);
    S.pages.store(2);
  }
  ~knob_world() { stepscr_use_env(nullptr); }

  void time_correct(float divisions, bool on) {
    quantiser.put<float>(L::quant_divisions, divisions);
    qsettings.put<uint8_t>(L::qsettings_flags, on);
  }
  void cell(int row, int64_t offset, int64_t length = 60, float velocity = 0.8f) {
    step_cell& c = f.model.cells[f.model.cell_count++];
    c = step_cell{};
    c.row = row, c.offset = offset, c.length = length, c.span = length, c.velocity = velocity, c.count = 1;
  }
  // Step Edit open on the thread, as the gestures' rest needs it; the open reset's jobs dropped.
  void open() {
    f.step_active = 1;
    cycle(0);
    jobs.clear();
  }
  // The thread's cycle after `ms`, then the jobs it posted run.
  void cycle(int ms) {
    f.now_us += int64_t(ms) * 1000;
    stepscr_thread_cycle();
    run_jobs();
  }
  void run_jobs() {
    for (size_t i = 0; i < f.posted.size(); i++)
      if (f.posted[i].invoker == stepscr_job_worker) f.posted[i].invoker(f.posted[i].captured);
    f.posted.clear();
  }
  void wait(int ms) { f.now_us += int64_t(ms) * 1000; }
};

// Turns a knob one value at a time from `raw` until the Pad View nudge moves.
int64_t nudge_after_one_click(int raw, int dir) {
  int64_t before = G.pv.nudge.load();
  for (int i = 0; i < 127 && raw >= 0 && raw <= 127; i++, raw += dir) {
    stepscr_cc(K1, raw, 0);
    if (G.pv.nudge.load() != before) return G.pv.nudge.load();
  }
  return before;
}

}  // namespace

TEST(StepKnobs, CoarseUnitsArePowersOfTwoLeavingAtMost128Positions) {
  struct row {
    int64_t low, high, unit;
  } rows[] = {{-64, 63, 1}, {-64, 64, 2}, {0, 255, 2}, {-192, 192, 4}, {-500, 500, 8}};
  for (const row& r : rows) {
    knob_world w;
    ktake_state t;
    ktake_reset(&t, 1);
    int64_t value = 0;
    stepscr_coarse_turn(&t, 0, 127, &value, r.low, r.high);
    EXPECT_EQ(value, r.high / r.unit * r.unit) << r.low << ".." << r.high;
    int64_t top = value;
    G.knob_raw[0] = 127;
    stepscr_coarse_turn(&t, 0, 126, &value, r.low, r.high);
    EXPECT_EQ(top - value, r.unit) << r.low << ".." << r.high << ": one position less";
  }
}

// A selection reaching past the shown page: the nudge spans a page of T either way, so a finer T
// or a longer step turns K1 in steps of 2, 4 and 8 grid steps.
TEST(StepKnobs, K1OverMoreThan128GridStepsMovesInPowersOfTwo) {
  struct row {
    int step_index;
    int64_t unit;
  } rows[] = {{2, 2}, {3, 4}, {4, 8}};
  for (const row& r : rows) {
    knob_world w;
    w.time_correct(96, false);  // T = 40
    int64_t step = kStepTicks[r.step_index];
    S.pv_step_index.store(r.step_index);
    w.f.model.step_ticks = w.f.model.tc_ticks = step;
    S.steps.store(64);
    S.bank_kept.store(0);
    stepscr_in.pv_sel.store(2), stepscr_in.sel_bank.store(0), stepscr_in.sel_rows.store(1);
    stepscr_in.sel_first.store(16), stepscr_in.sel_last.store(20);
    EXPECT_EQ(stepscr_cc(K1, 127, 0), 1);
    ASSERT_EQ(G.pv.kind, 3);
    int64_t top = G.pv.nudge.load();
    EXPECT_EQ(top, 16 * step) << "a page of steps to the right";
    stepscr_cc(K1, 126, 0);
    EXPECT_EQ(top - G.pv.nudge.load(), r.unit * 40) << "step " << step;
  }
}

// The first note lies 10 ticks after a line of T = 240: with Time Correct on the first click lands
// on that line or the next; off, it moves by T.
TEST(StepKnobs, OneClickLandsOnTheTimeCorrectGrid) {
  struct row {
    bool on;
    int dir;
    int64_t nudge;
  } rows[] = {{true, -1, -10}, {true, 1, 230}, {false, -1, -240}, {false, 1, 240}};
  for (const row& r : rows) {
    knob_world w;
    takeover_mode = 1;  // scale: the value follows the knob's moves from where it is
    w.time_correct(16, r.on);
    w.cell(0, 250);
    S.cursor.store(1);
    EXPECT_EQ(nudge_after_one_click(64, r.dir), r.nudge) << "on " << r.on << " dir " << r.dir;
    EXPECT_EQ(G.pv.kind, 2);
    EXPECT_EQ(G.pv.ref_tick, 250);
  }
}

// Held zoom pads start their gesture with no columns: their notes are read at the first turn,
// a button's commit leaves the gesture to them and their release ends it with its last job.
TEST(StepKnobs, HeldZoomPadsReadTheirNotesAtTheFirstTurnAndEndAtTheRelease) {
  knob_world w;
  w.time_correct(16, true);
  w.cell(0, 3 * 240 + 10, 60, 0.5f);
  S.zoom.store(1);
  {
    std::lock_guard hold(G.gesture_mutex);
    stepscr_pv_gesture_start(1, 0);
    G.pv.cols = 1 << 3;  // the pad of column 3 held
  }
  takeover_mode = 1;
  EXPECT_EQ(nudge_after_one_click(64, -1), -10) << "the held note lands on its line";
  EXPECT_EQ(G.pv.ref_tick, 730);
  stepscr_pv_commit();
  EXPECT_EQ(G.pv.kind, 1);
  {
    std::lock_guard hold(G.gesture_mutex);
    stepscr_zoom_gesture_end();
  }
  w.run_jobs();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].flag, 1);
  EXPECT_EQ(jobs[0].from, -10);
  EXPECT_EQ(jobs[0].mask, 1u << 3);
  EXPECT_EQ(jobs[0].value_b, 0) << "held zoom pads";
  EXPECT_EQ(jobs[0].step_ticks, 0) << "the zoom holds the grid";
  EXPECT_EQ(G.pv.kind, 0);
}

// SHIFT+K3 on held zoom pads marks them changed; a later K1 turn that nets nothing must not
// unmark them, or their release would clear the tuned notes.
TEST(StepKnobs, HeldZoomPadsTunedStayChangedThroughALaterTurn) {
  knob_world w;
  w.cell(0, 3 * 240, 60, 0.5f);
  S.zoom.store(1);
  {
    std::lock_guard hold(G.gesture_mutex);
    stepscr_pv_gesture_start(1, 1 << 3);
  }
  takeover_mode = 1;
  stepscr_cc(K3, 64, 1);
  stepscr_cc(K3, 70, 1);
  ASSERT_EQ(G.pv.changed, 1);
  stepscr_cc(K1, 64, 0);
  stepscr_cc(K1, 63, 0);
  stepscr_cc(K1, 64, 0);
  EXPECT_EQ(G.pv.nudge.load(), 0);
  EXPECT_EQ(G.pv.changed, 1);
}

TEST(StepKnobs, K1FollowsTheNoteOntoAnotherPageAndBack) {
  knob_world w;
  S.verbose.store(1);
  w.cell(0, 15 * 240);
  S.cursor.store(15);
  stepscr_cc(K1, 127, 0);  // the range is -15 .. 8 steps: the far right
  EXPECT_EQ(G.pv.nudge.load(), 8 * 240);
  EXPECT_EQ(S.page.load(), 1);
  EXPECT_EQ(S.cursor.load(), 23);
  EXPECT_EQ(S.follow_hold.load(), 1);
  stepscr_cc(K1, 83, 0);  // back to 0
  EXPECT_EQ(G.pv.nudge.load(), 0);
  EXPECT_EQ(S.page.load(), 0);
  EXPECT_EQ(S.cursor.load(), 15) << "the cursor it started at";
  EXPECT_NE(log_text().find("stepscr: nudge follow: page 0 -> 1, cursor 23\n"), std::string::npos) << log_text();
}

// K2 turned all the way down: with Time Correct on never below one step of T (and not at all when
// already at most one); off, whole steps down to the last length of at least 1 tick.
TEST(StepKnobs, K2Floor) {
  struct row {
    bool on;
    int64_t length, change;
  } rows[] = {{true, 300, -60}, {true, 500, -260}, {true, 200, 0}, {false, 500, -480}, {false, 240, 0}};
  for (const row& r : rows) {
    knob_world w;
    w.time_correct(16, r.on);
    w.cell(0, 0, r.length);
    stepscr_cc(K2, 0, 0);
    EXPECT_EQ(G.pv.len.load(), r.change) << "on " << r.on << " length " << r.length;
  }
  // SHIFT+K2 in ticks stops at a length of 1
  knob_world w;
  w.cell(0, 0, 100);
  stepscr_cc(K2, 0, 1);
  EXPECT_EQ(G.pv.len.load(), -99);
}

TEST(StepKnobs, K3SetsTheVelocityNotAChange) {
  knob_world w;
  w.cell(0, 0, 60, 0.5f);
  stepscr_cc(K3, 127, 0);
  EXPECT_EQ(G.pv.vel.load(), 1127);
  stepscr_cc(K3, 0, 0);
  EXPECT_EQ(G.pv.vel.load(), 1000);
  stepscr_cc(K3, 100, 0);
  EXPECT_EQ(G.pv.vel.load(), 1100);
}

// A selection's rows count from the bank's first row: in the second window of eight rows, pad 10
// is shown as row 1 and its note starts the gesture, not the note of the window's row 9 - 8.
TEST(StepKnobs, ASelectionInTheSecondWindowReadsItsOwnRows) {
  knob_world w;
  w.f.model.rows = 8, w.f.model.window = 1;
  S.rows_shown.store(8);
  S.bank_kept.store(0);
  w.cell(1, 480, 90, 0.5f);  // pad 10
  w.cell(0, 240, 30, 1.0f);  // pad 9: not selected
  stepscr_in.pv_sel.store(2), stepscr_in.sel_bank.store(0), stepscr_in.sel_rows.store(1 << 9);
  stepscr_in.sel_first.store(0), stepscr_in.sel_last.store(15);
  stepscr_cc(K3, 64, 0);
  ASSERT_EQ(G.pv.kind, 3);
  EXPECT_EQ(G.pv.ref_tick, 480);
  EXPECT_EQ(G.pv.len_ref, 90);
  EXPECT_EQ(G.pv.found, 1);
}

TEST(StepKnobs, ShiftK3TunesWithin24OrMovesWithin16SpreadRows) {
  struct row {
    int spread, raw, amount;
  } rows[] = {{0, 127, 24}, {0, 0, -24}, {1, 127, 16}, {1, 0, -16}};
  for (const row& r : rows) {
    knob_world w;
    S.spread_on.store(r.spread);
    EXPECT_EQ(stepscr_cc(K3, r.raw, 1), 1);
    EXPECT_EQ(G.value.amount, r.amount);
    EXPECT_EQ(stepscr_rin.vg_amount.load(), r.amount);
    EXPECT_EQ(G.value.job.type, JOB_VALUE);
    EXPECT_EQ(G.value.job.rows, 1) << "the cursor cell";
    EXPECT_EQ(stepscr_rin.vg_started.load(), G.value.serial);
  }
}

TEST(StepKnobs, TwoTurnsWithin500MsPostOneJobWithBoth) {
  knob_world w;
  w.cell(0, 0, 60, 0.5f);
  w.open();
  stepscr_cc(K1, 127, 0);
  w.cycle(300);
  stepscr_cc(K3, 127, 0);
  w.cycle(480);
  EXPECT_TRUE(jobs.empty()) << "480 ms after the last turn";
  w.cycle(30);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].type, JOB_GESTURE);
  EXPECT_EQ(jobs[0].from, G.pv.nudge.load());
  EXPECT_NE(jobs[0].from, 0);
  EXPECT_EQ(jobs[0].value_a, 1127);
  EXPECT_EQ(jobs[0].flag, 0);
  EXPECT_EQ(jobs[0].value_b, 1) << "not held zoom pads";
  EXPECT_EQ(jobs[0].mask, 1u) << "the cursor's column";
  w.cycle(600);
  EXPECT_EQ(jobs.size(), 1u) << "posted totals are not posted again";
  // a button commits: one final job with the same totals
  stepscr_pv_commit();
  w.run_jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].flag, 1);
  EXPECT_EQ(jobs[1].from, jobs[0].from);
  EXPECT_EQ(jobs[1].count, jobs[0].count);
  EXPECT_EQ(G.pv.kind, 0);
}

TEST(StepKnobs, ShiftPlusAfterAPostEndsAtThePostedTotals) {
  knob_world w;
  w.cell(0, 0, 60, 0.5f);
  w.open();
  stepscr_cc(K1, 127, 0);
  w.cycle(510);
  ASSERT_EQ(jobs.size(), 1u);
  int64_t posted = jobs[0].from;
  stepscr_cc(K1, 60, 0);
  stepscr_cc(K3, 0, 0);
  EXPECT_NE(G.pv.nudge.load(), posted);
  stepscr_gesture_drop_pv();
  w.run_jobs();
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].flag, 1);
  EXPECT_EQ(jobs[1].from, posted);
  EXPECT_EQ(jobs[1].value_a, 0);
  w.cycle(600);
  EXPECT_EQ(jobs.size(), 2u);
  EXPECT_EQ(G.pv.kind, 0);
  // a gesture that never posted ends with nothing, its preview too
  stepscr_cc(K1, 127, 0);
  EXPECT_EQ(S.gesture_preview.load(), 1);
  stepscr_gesture_drop_pv();
  w.cycle(600);
  EXPECT_EQ(jobs.size(), 2u);
  EXPECT_EQ(S.gesture_preview.load(), 0);
}

TEST(StepKnobs, AFullQueueKeepsThePostedTotals) {
  knob_world w;
  w.cell(0, 0);
  w.open();
  step_job filler{};
  filler.type = JOB_GRID;
  for (int i = 0; i < kJobQueue; i++) ASSERT_EQ(stepscr_job_post(filler), 1);
  std::vector<ui_closure> waiting;
  waiting.swap(w.f.posted);
  stepscr_cc(K1, 127, 0);
  w.wait(510);
  stepscr_thread_cycle();
  EXPECT_EQ(G.pv.posted_any, 0);
  EXPECT_EQ(G.pv.nudge_posted, 0);
  EXPECT_NE(log_text().find("stepscr: job queue full -- dropped\n"), std::string::npos);
  w.f.posted.insert(w.f.posted.end(), waiting.begin(), waiting.end());
  w.run_jobs();
  jobs.clear();
  w.cycle(30);
  ASSERT_EQ(jobs.size(), 1u) << "the next rest posts the totals again";
  EXPECT_EQ(jobs[0].from, G.pv.nudge.load());
}

TEST(StepKnobs, TheFirstTurnOffTheCursorsPageOnlyShowsThatPage) {
  knob_world w;
  w.open();
  S.verbose.store(1);
  S.cursor.store(20);
  EXPECT_EQ(stepscr_cc(K1, 100, 0), 1);
  EXPECT_EQ(S.page.load(), 1);
  EXPECT_EQ(S.follow_hold.load(), 1);
  EXPECT_EQ(G.pv.kind, 0);
  EXPECT_EQ(G.knob_raw[0], 100);
  EXPECT_NE(log_text().find("stepscr: K1 shows the cursor page 1 first\n"), std::string::npos);
  w.cycle(600);
  EXPECT_TRUE(jobs.empty());
  w.f.model.page_start = 16;
  stepscr_cc(K1, 101, 0);
  EXPECT_EQ(G.pv.kind, 2);
  EXPECT_EQ(G.pv.page, 1);
  EXPECT_EQ(G.pv.cols, 1u << 4);
}

// A pad played just before the turn is the row the screen shows, though the model still has the
// old cursor row: the gestures start on its row until the pick is stale and the screen shows the
// model's row again.
TEST(StepKnobs, APadPlayedJustBeforeTheTurnIsItsRow) {
  struct row {
    int age_ms, shift, row;
  } rows[] = {{0, 0, 2}, {0, 1, 2}, {401, 0, 0}};
  for (const row& r : rows) {
    knob_world w;
    w.cell(0, 0, 240, 0.8f);
    w.cell(2, 0, 120, 0.5f);
    S.pad_pick.store(2);
    S.pad_pick_us.store(w.f.now_us);
    w.wait(r.age_ms);
    stepscr_cc(K3, 127, r.shift);
    if (r.shift) {
      EXPECT_EQ(G.value.job.rows, 1 << r.row) << "value gesture";
      continue;
    }
    ASSERT_EQ(G.pv.kind, 2);
    EXPECT_EQ(G.pv.row, r.row) << "age " << r.age_ms;
    EXPECT_EQ(G.pv.len_ref, r.row == 2 ? 120 : 240) << "the row's note read";
  }
}

// Jobs 11 and 17 of Track View: the nudge alone while length and velocity stay, both when they
// change, and a drop ending at the posted totals.
TEST(StepKnobs, TrackViewPostsNudgeAndEditJobs) {
  knob_world w;
  w.open();
  S.view.store(1);
  w.f.model.track_count = 2;
  w.f.model.step_ticks = 960;
  S.seq_ticks.store(4 * 3840);
  S.tv_from.store(960), S.tv_to.store(1920);
  w.cell(0, 1000, 200, 0.5f);
  stepscr_cc(K1, 127, 0);
  w.cycle(510);
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].type, JOB_NUDGE_TRACKS);
  EXPECT_EQ(jobs[0].amount, G.tv.nudge.load());
  EXPECT_EQ(jobs[0].mask, 1u) << "the cursor track";
  EXPECT_EQ(jobs[0].from, 960);
  EXPECT_EQ(jobs[0].to, 1920);
  EXPECT_EQ(jobs[0].flag, 0);
  EXPECT_EQ(G.tv.first_tick, 1000);
  stepscr_cc(K3, 127, 0);
  w.cycle(510);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[1].type, JOB_EDIT_TRACKS);
  EXPECT_EQ(jobs[1].value_a, 1127);
  stepscr_cc(K1, 0, 0);
  stepscr_gesture_drop_tv();
  w.run_jobs();
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[2].type, JOB_NUDGE_TRACKS);
  EXPECT_EQ(jobs[2].flag, 1);
  EXPECT_EQ(jobs[2].amount, jobs[0].amount) << "the posted nudge";
  EXPECT_EQ(G.tv.active, 0);
}

TEST(StepKnobs, HumanizeKnobsSetThePanelsValues) {
  knob_world w;
  S.humanize_open.store(1);
  struct row {
    int control, raw, shift, which, value;
  } rows[] = {{K1, 127, 0, 0, 100}, {K1, 127, 1, 3, 100}, {K2, 127, 0, 1, 100}, {K2, 0, 1, 5, -100}, {K3, 127, 1, 2, 100}};
  for (const row& r : rows) {
    stepscr_rin.humanize_dirty.store(0);
    EXPECT_EQ(stepscr_cc(r.control, r.raw, r.shift), 1);
    EXPECT_EQ(stepscr_rin.humanize_values[r.which].load(), r.value) << r.control << " shift " << r.shift;
    EXPECT_EQ(stepscr_rin.humanize_dirty.load(), 1);
  }
  EXPECT_EQ(stepscr_cc(FADER, 10, 0), 1) << "consumed";
  EXPECT_EQ(G.pv.kind, 0) << "no gesture while the panel is open";
}

TEST(StepKnobs, KnobsAreLeftAloneOffTheScreenAndTheFaderInZoomMode) {
  knob_world w;
  S.screen_on.store(0);
  EXPECT_EQ(stepscr_cc(K1, 10, 0), 0);
  S.repeat_over.store(1);  // Note Repeat over the live step screen
  EXPECT_EQ(stepscr_cc(K1, 10, 0), 1);
  settings_set_fader_mode(2);
  EXPECT_EQ(stepscr_cc(FADER, 10, 0), 1) << "the zoom's";
  EXPECT_EQ(stepscr_g.pv.fine_nudge, 0) << "no fine shift";
  settings_set_fader_mode(0);
  EXPECT_EQ(stepscr_cc(FADER, 10, 0), 1);
}
