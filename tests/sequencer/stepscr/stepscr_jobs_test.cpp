// Pad presses and releases on steps, run through the queue on a fake stock project: a press adds
// the note or marks the step, its release clears a marked step; spread rows add and clear notes
// of one tune or slice value.
#include <gtest/gtest.h>

#include "tests/core/log_capture.h"
#include "tests/sequencer/stepscr/stepscr_world.h"

namespace {

namespace L = stock_layout;

using ::world::run_posted;

struct jobs_world : world::world {
  jobs_world() {
    queue_posts();
    controller.put<uintptr_t>(L::stepedit_list, list().addr());
    controller.put<uintptr_t>(L::stepedit_clip, list().addr());
    host.put<uintptr_t>(L::host_manager, 0x4000);
    controller.put<uintptr_t>(L::stepedit_host, host.at());
    stock_add_event();
    fns.erase_events = [](uintptr_t, uintptr_t list, const stock_filter_closure* filter,
                          const void* name) -> stock_cmd_ref {
      auto& w = *static_cast<jobs_world*>(::world::current);
      w.erase_name = ::world::get_string(name);
      auto& events = reinterpret_cast<test_list*>(list)->tree();
      for (auto it = events.begin(); it != events.end();)
        it = filter->invoker(filter->payload, uintptr_t(it->b)) & 1 ? events.erase(it) : std::next(it);
      return {1, 2};
    };
    stock_replace_event();
    fns.group_end = [](void*) { static_cast<jobs_world*>(::world::current)->groups_closed++; };
    stepscr_use_fns(&fns);
  }
  fake_object<64> host;
  int groups_closed = 0;
  std::string erase_name;
};

// A press (velocity > 0) or release of pad slot 0 on `row` of the window, at `step`.
void pad(int row, int step, float velocity, int keep = 0) {
  step_job j{};
  j.type = velocity > 0 ? JOB_PRESS : JOB_RELEASE;
  j.pad = 0;
  j.row = row;
  j.step = step;
  j.velocity = velocity;
  j.keep = keep;
  ASSERT_EQ(stepscr_job_post(j), 1);
  run_posted();
}

}  // namespace

// Pad 2 (row 1) plays note 37; a step is 240 ticks, so step 2 spans [360, 600).
TEST(StepJobs, PressAddsOrMarksReleaseClears) {
  jobs_world w;
  pad(1, 2, 0.5f);
  EXPECT_EQ(w.list().note_ticks(37), std::vector<int64_t>{480});
  pad(1, 2, 0);
  EXPECT_EQ(w.list().note_ticks(37), std::vector<int64_t>{480}) << "the release of a press that added keeps the note";
  pad(1, 2, 0.5f);
  EXPECT_EQ(w.added, 1) << "the step holds the note: marked, nothing added";
  pad(1, 2, 0, 1);
  EXPECT_EQ(w.list().note_ticks(37).size(), 1u) << "kept for another gesture";
  pad(1, 2, 0.5f);
  pad(1, 2, 0);
  EXPECT_TRUE(w.list().note_ticks(37).empty());
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "stepscr: step 2 pad 2 note 37: added (vel 0.50)\n"), 1);
  EXPECT_EQ(count_of(log, "stepscr: step 2 pad 2 note 37: cleared\n"), 1);
  EXPECT_EQ(stepscr_st.refresh_posted.load(), 0) << "the model is rebuilt after each";
}

TEST(StepJobs, AStepOwnsHalfAStepEachSide) {
  {
    jobs_world w;
    w.add(test_note(360, 37));  // exactly half a step before step 2: step 2's
    pad(1, 2, 1.0f);
    EXPECT_EQ(w.added, 0);
  }
  jobs_world w;
  w.add(test_note(600, 37));  // exactly half a step after: step 3's
  pad(1, 2, 1.0f);
  EXPECT_EQ(w.added, 1);
}

TEST(StepJobs, PosterStampsTheSpreadOfTheInputSide) {
  jobs_world w;
  w.current_pad(37);
  static std::vector<step_job> seen;
  stepscr_handlers[JOB_ERASE_PAGE] = [](const step_job& job) { seen.push_back(job); };
  step_job j{};
  j.type = JOB_ERASE_PAGE;
  j.spread_scroll = 99;
  j.spread_pad = 98;
  stepscr_job_post(j);  // spread off: the poster's values stay
  stepscr_st.spread_on.store(1);
  stepscr_st.spread_scroll.store(-4);
  stepscr_job_post(j);
  run_posted();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].spread, 0);
  EXPECT_EQ(seen[0].spread_scroll, 99);
  EXPECT_EQ(seen[0].spread_pad, 98);
  EXPECT_EQ(seen[1].spread, 1);
  EXPECT_EQ(seen[1].spread_scroll, -4);
  EXPECT_EQ(seen[1].spread_pad, 37) << "the project's current pad";
}

TEST(StepJobs, TenStackedNotesLoseEightOnOneRelease) {
  jobs_world w;
  for (int i = 0; i < 10; i++) w.add(test_note(480, 37));
  pad(1, 2, 1.0f);
  pad(1, 2, 0);
  EXPECT_EQ(w.list().note_ticks(37).size(), 2u);
}

TEST(StepJobs, RefusalsChangeNothing) {
  jobs_world w;
  pad(1, 64, 1.0f);  // 64 x 240 is the sequence's end
  EXPECT_EQ(w.added, 0);
  EXPECT_EQ(log_text().find("stepscr: step 64"), std::string::npos) << "silently";
  w.step_ticks(3840);
  pad(1, 1, 1.0f);
  EXPECT_EQ(w.added, 0);
  EXPECT_EQ(count_of(log_text(), "stepscr: zoom Bar: overview, no add\n"), 1);
  w.step_ticks(240);
  w.fns.stepedit_locate = [](uintptr_t, int64_t) { ::world::current->controller.put<int32_t>(L::stepedit_step, 5); };
  pad(1, 2, 1.0f);
  EXPECT_EQ(w.added, 0);
  EXPECT_EQ(count_of(log_text(), "stepscr: press step 2: stock is at step 5 -- no edit\n"), 1);
  w.step_edit_shown = false;
  pad(1, 3, 1.0f);
  EXPECT_EQ(count_of(log_text(), "stepscr: press: Step Edit not ready\n"), 1);
}

// A zoom pad released after the bank changed would name another pad's note in the new rows.
TEST(StepJobs, RowsOfAnotherBankOrWindowAreRefused) {
  jobs_world w;
  w.add(test_note(480, 37));
  pad(1, 2, 1.0f);  // marked on bank A
  w.pad_bank(1);
  w.add(test_note(480, 53));  // pad B02's note at the same step
  pad(1, 2, 0);
  EXPECT_EQ(w.list().note_ticks(53).size(), 1u);
  EXPECT_EQ(w.list().note_ticks(37).size(), 1u);
  EXPECT_EQ(count_of(log_text(), "stepscr: release: bank 1 window 0 shown, job of bank 0 window 0 -- no edit\n"), 1);
  step_job j{};
  j.type = JOB_PRESS;
  j.row = 1;
  j.step = 5;
  j.velocity = 1;
  j.bank = 1;
  j.window = 1;
  stepscr_job_post(j);
  run_posted();
  EXPECT_EQ(w.added, 0);
  EXPECT_EQ(count_of(log_text(), "job of bank 1 window 1 -- no edit\n"), 1);
}

// Spread rows of pad 3 (note 38) in tune mode: row value 5 is a tune of +2 semitones.
TEST(StepJobs, SpreadRowsAddAndClearOneValue) {
  jobs_world w;
  w.current_pad(2);
  stepscr_st.spread_on.store(1);
  stepscr_st.spread_state.store(1);
  w.add(test_note(720, 38));  // a plain note holds the step's first tick
  step_job j{};
  j.type = JOB_PRESS;
  j.step = 3;
  j.velocity = 0.75f;
  j.value = 5;
  stepscr_job_post(j);
  run_posted();
  ASSERT_EQ(w.list().note_ticks(38), (std::vector<int64_t>{720, 721}));
  const test_event& added = *std::next(w.list().tree().begin());
  EXPECT_EQ(added.b[L::ev_varbytes + L::var_tune], 122);
  EXPECT_EQ(w.groups_closed, 1);
  EXPECT_NE(w.group_name.find("Add"), std::string::npos);
  EXPECT_EQ(count_of(log_text(), "stepscr: spread: step 3 pad 3 tune 2: added at 721 (vel 0.75)\n"), 1);
  stepscr_job_post(j);  // the row holds the value now: marked
  run_posted();
  j.type = JOB_RELEASE;
  stepscr_job_post(j);
  run_posted();
  EXPECT_EQ(w.list().note_ticks(38), std::vector<int64_t>{720}) << "only that value's note goes";
  EXPECT_NE(w.erase_name.find("Clear"), std::string::npos);
  EXPECT_EQ(count_of(log_text(), "stepscr: spread: step 3 pad 3 value 5: 1 cleared\n"), 1);
  j.type = JOB_PRESS;
  j.value = 200;
  stepscr_job_post(j);
  run_posted();
  EXPECT_EQ(count_of(log_text(), "stepscr: spread: step 3 value 200: no such row -- no note\n"), 1);
}
