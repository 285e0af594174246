// The step screen's pads on a fake stock project, and the playhead line it paints over the shown
// frame: held zoom steps by column (upside down with "Step Edit Step 1" Top Left), step recording
// behind the stock REC button, the cursor onto a coarser stock grid, swallowed releases and
// pressure, SEQ + pad; the line's column and its rows, band and cursor frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/sequencer/stepscr/stepscr_world.h"

namespace {

namespace L = stock_layout;

using ::world::run_posted;
std::vector<step_job> jobs;  // the jobs whose rows a later module fills

int64_t test_now_us = 5'000'000;

// The project with its Step Edit controller's command host, the Sequencer and its play-state
// container: REC armed and stopped unless a test says otherwise.
struct pads_world : world::world {
  fake_object<64> host;
  fake_object<128> sequencer, states, record, play;
  uintptr_t play_vtable[5] = {0, 0, 0, kMethod, 0};
  static constexpr uintptr_t kMethod = 0x7a5e;
  stepscr_env env{};

  pads_world() {
    queue_posts();
    jobs.clear();
    controller.put<uintptr_t>(L::stepedit_list, list().addr());
    controller.put<uintptr_t>(L::stepedit_clip, list().addr());
    controller.put<uintptr_t>(L::stepedit_host, host.at());
    host.put<uintptr_t>(L::host_manager, 0x4000);
    host.put<uintptr_t>(L::host_sequencer, sequencer.at());
    sequencer.put<uintptr_t>(L::seq_playstates, states.at());
    states.put<uintptr_t>(L::playstates_record, record.at());
    states.put<uintptr_t>(L::playstates_play, play.at());
    play.put<uintptr_t>(0, uintptr_t(play_vtable));
    rec(true);
    fns.playstate_method = kMethod;
    stock_add_event();
    stepscr_use_fns(&fns);
    env.now_us = [] { return test_now_us; };
    env.save_hooked = [] { return 1; };
    stepscr_use_env(&env);
    for (int t : {JOB_RECORD_STEP, JOB_SEQUENCE, JOB_RECORD_TRACK})
      stepscr_handlers[t] = [](const step_job& j) { jobs.push_back(j); };
    stepscr_st.screen_on = 1;
    stepscr_st.steps = 64;
  }
  ~pads_world() {
    stepscr_use_env(nullptr);
    for (auto& h : stepscr_handlers) h = nullptr;
  }
  void rec(bool armed) { record.put<int32_t>(L::record_armed, armed); }
  void playing(bool on) { play.put<uint8_t>(L::playstate_state, on ? L::playstate_playing : 0); }
  void refresh() {
    stepscr_model_refresh();
    run_posted();
  }
};

}  // namespace

// REC armed with the sequencer stopped records; any link missing or a foreign play state does not.
TEST(StepPads, StepRecordingNeedsRecArmedAndTheSequencerStopped) {
  pads_world w;
  EXPECT_EQ(stepscr_step_recording(), 1);
  w.playing(true);
  EXPECT_EQ(stepscr_step_recording(), 0) << "playing";
  w.playing(false);
  w.rec(false);
  EXPECT_EQ(stepscr_step_recording(), 0) << "not armed";
  w.rec(true);
  w.play_vtable[3] = 0x1111;
  EXPECT_EQ(stepscr_step_recording(), 0) << "another class in the play-state slot";
  w.play_vtable[3] = pads_world::kMethod;
  w.states.put<uintptr_t>(L::playstates_record, 0);
  EXPECT_EQ(stepscr_step_recording(), 0) << "no record object";
  w.states.put<uintptr_t>(L::playstates_record, w.record.at());
  w.host.put<uintptr_t>(L::host_sequencer, 0);
  EXPECT_EQ(stepscr_step_recording(), 0) << "no Sequencer";
}

// Zoom steps are columns: pad 13 (number 12) is step 1 when "Step Edit Step 1" is Top Left, and
// pad 1 is step 13; the press adds the row's note there and the release leaves it.
TEST(StepPads, ZoomStepsAreColumnsUpsideDownWithTopLeft) {
  struct {
    int top_left, pad;
    int64_t tick;
  } cases[] = {{0, 12, 12 * 240}, {1, 12, 0}, {1, 0, 12 * 240}, {1, 5, 9 * 240}, {0, 5, 5 * 240}};
  for (const auto& c : cases) {
    pads_world w;
    settings_set_value(SROW_step1pad, c.top_left);
    stepscr_st.zoom = 1;
    EXPECT_EQ(stepscr_pad(c.pad, 100), 1);
    EXPECT_EQ(stepscr_in.zoom_pads_held.load(), 1 << (c.tick / 240)) << "held by column";
    EXPECT_EQ(stepscr_pad(c.pad, 0), 1);
    run_posted();
    EXPECT_EQ(w.list().note_ticks(36), std::vector<int64_t>{c.tick}) << "Top Left " << c.top_left << " pad " << c.pad;
    EXPECT_EQ(stepscr_in.zoom_pads_held.load(), 0);
  }
  settings_set_value(SROW_step1pad, 0);
}

// Each recorded pad moves the cursor one step, or onto the stock grid line after the nearest one
// when the stock grid is coarser than the step; past the last step it starts again.
TEST(StepPads, RecordingAdvancesTheCursorOntoACoarserStockGrid) {
  struct {
    int step_index;  // Pad View step length
    int64_t stock_grid;
    int cursor, steps, next;
  } cases[] = {
      {1, 240, 0, 64, 2},    // 120-tick steps on a 1/16 grid
      {1, 480, 0, 64, 4},    // on a 1/8 grid
      {1, 480, 5, 64, 8},    // 600 ticks: nearest line 480, the next 960
      {1, 480, 6, 64, 12},   // 720 ticks: nearest line 960, the next 1440
      {0, 480, 3, 64, 8},    // 60-tick steps: 180 ticks, nearest 0, next 480
      {2, 240, 7, 64, 8},    // a step as long as the grid: the next step
      {3, 240, 7, 64, 8},    // a longer one too
      {2, 240, 63, 64, 0},   // past the last step
      {1, 480, 62, 64, 4},   // 7440 ticks: the nearest line is the end, where the loop starts
      {2, 240, 5, 0, 0},     // no steps
  };
  for (const auto& c : cases) {
    pads_world w;
    w.step_ticks(c.stock_grid);
    w.refresh();
    stepscr_st.pv_step_index = c.step_index;
    stepscr_st.cursor = c.cursor;
    stepscr_st.steps = c.steps;
    EXPECT_EQ(stepscr_pad(2, 127), 1) << "consumed, not played";
    run_posted();
    EXPECT_EQ(stepscr_st.cursor.load(), c.next) << "step " << kStepTicks[c.step_index] << " grid " << c.stock_grid
                                                << " cursor " << c.cursor;
    EXPECT_EQ(stepscr_st.page.load(), c.next / 16);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].type, JOB_RECORD_STEP);
    EXPECT_EQ(jobs[0].pad, 2);
    EXPECT_EQ(jobs[0].step, c.cursor);
    EXPECT_EQ(jobs[0].step_ticks, kStepTicks[c.step_index]);
    EXPECT_FLOAT_EQ(jobs[0].velocity, 1.0f);
    EXPECT_EQ(stepscr_pad(2, 0), 1) << "its release is consumed too";
  }
}

// Without REC the pad plays: nothing is posted and its row becomes the cursor row's pick.
TEST(StepPads, WithoutRecTheStockPlaysThePadAndItIsPicked) {
  pads_world w;
  w.rec(false);
  stepscr_st.row_pick = 3;
  int changes = stepscr_st.changes.load();
  EXPECT_EQ(stepscr_pad(6, 90), 0);
  EXPECT_EQ(stepscr_st.pad_pick.load(), 6);
  EXPECT_EQ(stepscr_st.pad_pick_us.load(), test_now_us);
  EXPECT_EQ(stepscr_st.row_pick.load(), -1);
  EXPECT_GT(stepscr_st.changes.load(), changes);
  EXPECT_EQ(stepscr_pad(6, 0), 0);
  run_posted();
  EXPECT_TRUE(jobs.empty());
  EXPECT_EQ(w.added, 0);
}

// A consumed press is remembered by pad: its release is consumed even after the screen closed,
// and nothing more is posted for a recorded pad.
TEST(StepPads, ReleaseAfterTheScreenClosedIsConsumed) {
  pads_world w;
  stepscr_st.zoom = 1;
  EXPECT_EQ(stepscr_pad(4, 100), 1);
  EXPECT_EQ(stepscr_pad(9, 100), 1);
  stepscr_st.zoom = 0;
  EXPECT_EQ(stepscr_pad(1, 100), 1) << "recorded";
  stepscr_st.screen_on = 0;
  EXPECT_EQ(stepscr_pad(4, 0), 1);
  EXPECT_EQ(stepscr_pad(1, 0), 1);
  EXPECT_EQ(stepscr_pad(4, 0), 0) << "only once";
  EXPECT_EQ(stepscr_pad(1, 0), 0);
  EXPECT_EQ(stepscr_pad(2, 100), 0) << "a press with the screen closed is the stock's";
  EXPECT_EQ(stepscr_in.zoom_pads_held.load(), 1 << 9);
  EXPECT_EQ(stepscr_pad(9, 0), 1);
  run_posted();
  EXPECT_EQ(w.list().note_ticks(36), (std::vector<int64_t>{4 * 240, 9 * 240})) << "zoom steps added, not cleared";
  EXPECT_EQ(jobs.size(), 1u);
}

// Pressure is consumed only while its pad is held as a zoom step.
TEST(StepPads, PressureIsConsumedOnlyForHeldZoomSteps) {
  pads_world w;
  w.rec(false);
  stepscr_st.zoom = 1;
  EXPECT_EQ(stepscr_pad(3, 100), 1);
  EXPECT_EQ(stepscr_pad(3, -1), 1);
  EXPECT_EQ(stepscr_pad(4, -1), 0);
  EXPECT_EQ(stepscr_pad(3, 0), 1);
  EXPECT_EQ(stepscr_pad(3, -1), 0) << "released";
  stepscr_st.zoom = 0;
  EXPECT_EQ(stepscr_pad(5, 100), 0);
  EXPECT_EQ(stepscr_pad(5, -1), 0) << "a played pad";
}

// SEQ + pad posts job 9 with that pad (pad number 4 is the fifth pad); the pad is consumed.
TEST(StepPads, SeqAndPadPostsTheSequenceJob) {
  pads_world w;
  stepscr_rin.seq_held = 1;
  stepscr_rin.seq_pick = 2;
  EXPECT_EQ(stepscr_pad(4, 100), 1);
  EXPECT_EQ(stepscr_pad(4, -1), 1);
  EXPECT_EQ(stepscr_pad(4, 0), 1);
  run_posted();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].type, JOB_SEQUENCE);
  EXPECT_EQ(jobs[0].pad, 4);
  EXPECT_EQ(jobs[0].flag, 0);
  EXPECT_EQ(stepscr_rin.seq_pick.load(), 0);
  EXPECT_EQ(stepscr_st.seq_used.load(), 1);
  EXPECT_EQ(w.added, 0);
}

// Track View records on the cursor's track at the cursor tick; without REC the stock plays.
TEST(StepPads, TrackViewRecordsAtItsCursor) {
  pads_world w;
  stepscr_st.view = 1;
  stepscr_st.tv_cursor = 2;
  stepscr_st.tv_cursor_tick = 1920;
  EXPECT_EQ(stepscr_pad(7, 64), 1);
  EXPECT_EQ(stepscr_pad(7, 0), 1);
  run_posted();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].type, JOB_RECORD_TRACK);
  EXPECT_EQ(jobs[0].pad, 7);
  EXPECT_EQ(jobs[0].row, 2);
  EXPECT_EQ(jobs[0].from, 1920);
  EXPECT_FLOAT_EQ(jobs[0].velocity, 64 / 127.0f);
  w.playing(true);
  EXPECT_EQ(stepscr_pad(7, 64), 0);
  EXPECT_EQ(stepscr_pad(7, 0), 0);
}

namespace {

// A frame of the display, its rows 320 pixels apart, and the staged line state committed.
struct frame {
  std::vector<uint32_t> px = std::vector<uint32_t>(320 * 240, 0x123456);
  uint32_t at(int x, int y) const { return px[size_t(y) * 320 + size_t(x)]; }
};

void stage(int bottom, int64_t step, int64_t page_tick, int left = -1, int right = -1, int top = 0,
           int rect_bottom = 0, uint32_t colour = 0) {
  step_line_stage& l = stepscr_line_staged;
  l.on = 1, l.bottom = bottom, l.step_ticks = step, l.page_tick = page_tick;
  l.rect_left = left, l.rect_right = right, l.rect_top = top, l.rect_bottom = rect_bottom, l.rect_colour = colour;
  EXPECT_EQ(stepscr_line_commit(42), 42);
}

}  // namespace

// 30 + (position - page start) x 18 / step on the page's 16 steps, -1 off it.
TEST(StepLine, ColumnOfThePosition) {
  struct {
    int on;
    int64_t step, page_tick, position;
    int x;
  } cases[] = {
      {1, 240, 0, 480, 66},          {1, 240, 3840, 3840, 30},        {1, 240, 3840, 3839, -1},
      {1, 240, 3840, 3840 + 3839, 317}, {1, 240, 3840, 3840 + 3840, -1}, {1, 960, 0, 500, 39},
      {1, 0, 0, 100, -1},            {0, 240, 0, 480, -1},            {1, 240, 0, -1, -1},
      {1, int64_t(1) << 60, 0, int64_t(1) << 61, 66},
  };
  for (const auto& c : cases) {
    stage(204, c.step, c.page_tick);
    stepscr_line_staged.on = c.on;
    stepscr_line_commit(0);
    stepscr_st.position = c.position;
    EXPECT_EQ(stepscr_line_x(0), c.x) << "step " << c.step << " page " << c.page_tick << " at " << c.position;
  }
}

// With the playhead asked for: the stock's while the transport runs, else none.
TEST(StepLine, StockPlayheadWhileRunning) {
  static int64_t playhead;
  static int running;
  stepscr_env env{};
  env.playhead = [](int* r) {
    *r = running;
    return playhead;
  };
  stepscr_use_env(&env);
  stage(204, 240, 0);
  stepscr_st.position = 240;
  playhead = 480, running = 1;
  EXPECT_EQ(stepscr_line_x(1), 66);
  EXPECT_EQ(stepscr_line_x(0), 48) << "the stored position";
  running = 0;
  EXPECT_EQ(stepscr_line_x(1), -1);
  playhead = -5, running = 1;
  EXPECT_EQ(stepscr_line_x(1), -1);
  stepscr_use_env(nullptr);
}

// Columns x - 1 and x from row 48 to the bottom (239 for a bottom below the screen), outside
// the stock's band; the cursor frame keeps its colour where the line crosses it.
TEST(StepLine, PaintsTwoColumnsOverTheGridRows) {
  frame f;
  stage(204, 240, 0);
  stepscr_line_paint(f.px.data(), 320, 66);
  EXPECT_EQ(f.at(65, 48), 0xffffffu);
  EXPECT_EQ(f.at(66, 204), 0xffffffu);
  EXPECT_EQ(f.at(66, 47), 0x123456u);
  EXPECT_EQ(f.at(66, 205), 0x123456u);
  EXPECT_EQ(f.at(64, 100), 0x123456u);
  EXPECT_EQ(f.at(67, 100), 0x123456u);

  for (int bottom : {239, 300}) {
    frame g;
    stage(bottom, 240, 0);
    stepscr_line_paint(g.px.data(), 320, 319);
    EXPECT_EQ(g.at(318, 239), 0xffffffu) << bottom;
    EXPECT_EQ(g.at(319, 239), 0xffffffu) << bottom;
  }
  frame h;
  stage(238, 240, 0);
  stepscr_line_paint(h.px.data(), 320, 0);
  EXPECT_EQ(h.at(0, 238), 0xffffffu);
  EXPECT_EQ(h.at(0, 239), 0x123456u);
  stepscr_line_paint(h.px.data(), 320, 320);
  EXPECT_EQ(h.at(319, 100), 0xffffffu) << "x - 1 on the screen";

  frame none;
  stage(47, 240, 0);
  stepscr_line_paint(none.px.data(), 320, 66);
  stage(204, 240, 0);
  stepscr_line_paint(none.px.data(), 320, -1);
  EXPECT_EQ(std::count(none.px.begin(), none.px.end(), 0x123456u), 320 * 240);
  stepscr_line_staged.on = 0;
  stepscr_line_paint(none.px.data(), 320, 66);
  EXPECT_EQ(none.at(66, 100), 0xffffffu) << "the committed state holds until the next commit";
  stepscr_line_commit(0);
  frame off;
  stepscr_line_paint(off.px.data(), 320, 66);
  EXPECT_EQ(std::count(off.px.begin(), off.px.end(), 0x123456u), 320 * 240);
}

TEST(StepLine, SkipsTheStockBandAndKeepsTheCursorFrame) {
  frame f;
  stepscr_st.band_first = 60, stepscr_st.band_start = 100, stepscr_st.band_end = 120;
  stage(204, 240, 0, 48, 64, 90, 130, 0xffbb00);
  stepscr_line_paint(f.px.data(), 320, 64);
  EXPECT_EQ(f.at(64, 59), 0x123456u) << "above the grid's first row";
  EXPECT_EQ(f.at(64, 60), 0xffffffu);
  EXPECT_EQ(f.at(64, 99), 0xffbb00u) << "the frame's right column";
  EXPECT_EQ(f.at(63, 99), 0xffffffu);
  EXPECT_EQ(f.at(64, 100), 0x123456u) << "the stock's band";
  EXPECT_EQ(f.at(64, 119), 0x123456u);
  EXPECT_EQ(f.at(64, 120), 0xffbb00u);
  EXPECT_EQ(f.at(63, 90), 0xffbb00u) << "the frame's top row";
  EXPECT_EQ(f.at(63, 130), 0xffbb00u) << "its bottom row";
  EXPECT_EQ(f.at(63, 131), 0xffffffu);
  EXPECT_EQ(f.at(64, 131), 0xffffffu) << "below the frame";
  EXPECT_EQ(f.at(64, 89), 0xffffffu) << "above it";
}
