// The step screen's buttons as tables of (view, button, SHIFT, state) -> (consumed, jobs, state),
// over a sink of the jobs they post and a test clock: copy, cut, paste and duplicate, selections,
// page and track scrolls, the zoom, the humanize panel, MUTE, the SAMPLE, SEQ and ERASE holds and
// the Erase Page flow.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <vector>

#include "sequencer/tvloop.h"
#include "tests/sequencer/stepscr/stepscr_world.h"

namespace {

using ::world::run_posted;
// The note numbers buttons arrive as. SAMPLE, SEQ and MUTE also have entry points of their own,
// which the later tests call directly; through stepscr_note, kMute without a selection is simply
// declined.
constexpr int kSample = 6, kSeq = 7, kErase = 9, kB1 = 12, kB2 = 13, kB3 = 14, kMute = 43, kPlus = 54, kMinus = 55,
              kChop = 75, kPlay = 82, kPush = 111;

// Filled by the catching handlers and emptied by the buttons_world constructor. Within one test it
// keeps growing, so later checks index into it or compare totals.
std::vector<step_job> jobs;
std::vector<ui_closure> loop_posts;  // what the selection loop posted, not run
// The clock under test, in microseconds. Tests move it forward by hand and nothing sets it back,
// so checks may rest on differences and not on its value.
int64_t now_us = 10'000'000'000;
// Read through env.question_active; the constructor puts it back to 0, so a row that raises it
// does not affect the next one.
int question_up = 0;
// Starts at -1, a value distinct from the 1 the Explode row expects, so that row passes only if
// the hook really ran and called valid().
int explode_asked = -1;

// A fresh step screen on the screen, jobs 3 to 21 caught as they run.
struct buttons_world : world::world {
  // stepscr_use_env is handed this member's address. A test can therefore change a hook in place
  // after construction, and the destructor has to unhook it before the member goes.
  stepscr_env env{};
  buttons_world() {
    // Posts wait until run_posted, so a press and the job it causes are separate steps that a test
    // can look between.
    queue_posts();
    stepscr_use_fns(&fns);
    // These four globals are rebuilt in place to drop whatever the previous world left in them.
    // stepscr_st is not rebuilt here; the tests rely on the fields set below.
    new (&stepscr_in) stepscr_input_state();
    new (&stepscr_btn) stepscr_button_state();
    new (&stepscr_rin) stepscr_render_inputs();
    new (&stepscr_pads) stepscr_pad_state();
    jobs.clear();
    question_up = 0;
    env.now_us = [] { return now_us; };
    env.save_hooked = [] { return 1; };
    env.question_active = [] { return question_up; };
    stepscr_use_env(&env);
    // The two types left out keep whatever handler they had, so a job of either type does not show
    // in jobs, and an empty list of expected jobs says nothing about them.
    for (int t = JOB_CLEAR; t < JOB_TYPES; t++)
      if (t != JOB_SELECT_TRACK && t != JOB_SPREAD) stepscr_handlers[t] = [](const step_job& j) { jobs.push_back(j); };
    stepscr_st.screen_on = 1;
    // 64 steps on 4 pages make 16 steps a page, and 4 * 3840 = 15360 ticks over 64 steps make 240
    // ticks a step. The page, cursor and step_ticks numbers in the tables follow from this.
    stepscr_st.steps = 64;
    stepscr_st.pages = 4;
    // Matches the sel_bank of 0 that selection() writes; a selection whose bank differs from this
    // one is dropped.
    stepscr_st.bank_kept = 0;
    stepscr_st.seq_ticks = 4 * 3840;
    stepscr_st.track_count = 3;
  }
  // Both the environment and the handlers are global, so a world that ends also takes them from
  // any outer world that is still alive.
  ~buttons_world() {
    stepscr_use_env(nullptr);
    for (auto& h : stepscr_handlers) h = nullptr;
  }
};

// The jobs that ran, by type.
std::vector<int> types() {
  // Nothing reaches jobs before the queue runs, so calling this is what makes the posted jobs
  // happen. It does not empty the list: a second call returns the earlier types as well.
  run_posted();
  std::vector<int> out;
  for (const step_job& j : jobs) out.push_back(j.type);
  return out;
}

// Press and release: the press's answer (the release of a consumed press is consumed too).
int press(int note, int shift = 0) {
  // SHIFT is given both as state and as argument, so the two agree whichever one the code reads.
  stepscr_st.shift = shift;
  int r = stepscr_note(note, 100, shift);
  // This holds for declined presses too: if the stock got the press, it must also get the release.
  EXPECT_EQ(stepscr_note(note, 0, shift), r) << "the release goes where its press went";
  return r;
}

// State 1 is a range as ENCODER PUSH begins it, 2 a frozen one. rows is a bit mask, 0b110 being
// rows 1 and 2, and last is the last step inside the range, not the one after it.
void selection(int state, int rows, int first, int last) {
  stepscr_in.pv_sel = state;
  stepscr_in.sel_rows = rows;
  stepscr_in.sel_first = first;
  stepscr_in.sel_last = last;
  stepscr_in.sel_bank = 0;
}
// The mask and state live in stepscr_in but the range in stepscr_st. Unlike a step selection's
// last, to is the tick just past the range, so 960 to 2880 is 1920 ticks long.
void track_selection(int state, uint32_t mask, int64_t from, int64_t to) {
  stepscr_in.tv_sel = state;
  stepscr_in.tv_mask = mask;
  stepscr_st.tv_from = from;
  stepscr_st.tv_to = to;
}

// One table line. given prepares the state before the press and then checks it afterwards; either
// may be null. In the lambdas of the tables, jobs means the global list, not this struct's member
// of expected types.
struct row {
  const char* name;
  int view, note, shift;
  std::function<void()> given;
  int consumed;
  std::vector<int> jobs;
  std::function<void()> then;
};

// A new world for every row keeps the rows independent of their order.
void run_rows(const std::vector<row>& rows) {
  for (const row& r : rows) {
    buttons_world w;
    // Set before given runs, so a row's setup starts from its own view and could still override
    // it.
    stepscr_st.view = r.view;
    if (r.given) r.given();
    EXPECT_EQ(press(r.note, r.shift), r.consumed) << r.name;
    EXPECT_EQ(types(), r.jobs) << r.name;
    if (r.then) {
      // The checks inside then do not name their row; the trace adds the name to their failure
      // messages.
      SCOPED_TRACE(r.name);
      r.then();
    }
  }
}

// The selection loop over the world's sequence: its posts are kept; `run_loop` runs them.
void use_loop() {
  // Static because tvloop_use gets its address and the loop goes on using it after this function
  // has returned. A world must already exist, since the bars and length are written into its
  // sequence.
  static tvloop_stock s{};
  s.set_loop_bars = [](uintptr_t, int, int) {};
  s.set_i64 = [](uintptr_t, int64_t) {};
  s.bar_tick = [](uintptr_t, int bar) { return int64_t(bar) * 3840; };
  // Copies the closure instead of running it, so a test can count the requests and read the range
  // from one before deciding to run it.
  s.post_to_ui = [](ui_closure* c) { loop_posts.push_back(*c); };
  s.project = [] { return ::world::current->project.at(); };
  tvloop_reset();
  tvloop_use(&s, 0);
  ::world::current->sequence.put<int32_t>(stock_layout::sequence_bars, 4);
  ::world::current->sequence.put<int64_t>(stock_layout::sequence_length, 4 * 3840);
  // Last, so that anything posted during the setup is not counted as a request of the test.
  loop_posts.clear();
}
void run_loop() {
  for (ui_closure& c : loop_posts) c.invoker(c.captured);
  loop_posts.clear();
}
// The range a posted loop request carries.
std::pair<int64_t, int64_t> loop_request(const ui_closure& c) {
  // The closure holds its captures as raw bytes: the first eight are the start tick and the next
  // eight the end. This breaks if the loop's closure captures them in another order.
  int64_t from, to;
  memcpy(&from, c.captured, 8);
  memcpy(&to, c.captured + 8, 8);
  return {from, to};
}

}  // namespace

TEST(StepButtons, PadViewTable) {
  run_rows({
      {"B1 copies the cursor cell", 0, kB1, 0, [] { stepscr_st.cursor = 17; }, 1, {JOB_COPY},
       [] {
         // The mode tells the kinds of copy apart: 0 here, 1 for a duplicate and 2 for a cut.
         EXPECT_EQ(jobs[0].mode, 0);
         // A mask, not a count: bit 0 stands for row 0, where the cursor is.
         EXPECT_EQ(jobs[0].rows, 1);
         EXPECT_EQ(jobs[0].first, 17);
         EXPECT_EQ(jobs[0].last, 17);
         // 15360 ticks / 64 steps = 240.
         EXPECT_EQ(jobs[0].step_ticks, 240);
         EXPECT_EQ(stepscr_in.pv_paste_ready.load(), 1);
       }},
      {"B1 copies a selection", 0, kB1, 0, [] { selection(2, 0b110, 4, 9); }, 1, {JOB_COPY},
       [] {
         EXPECT_EQ(jobs[0].rows, 0b110);
         EXPECT_EQ(jobs[0].first, 4);
         EXPECT_EQ(jobs[0].last, 9);
         EXPECT_EQ(jobs[0].sel_bank, 0);
       }},
      {"a selection of another row set does not count", 0, kB1, 0,
       [] {
         selection(2, 0b110, 4, 9);
         // The grid shows bank 0, so this selection belongs to other rows. The copy falls back to
         // the cursor cell, and the stale selection is cleared as well.
         stepscr_in.sel_bank = 3;
       },
       1, {JOB_COPY},
       [] {
         EXPECT_EQ(jobs[0].rows, 1);
         EXPECT_EQ(stepscr_in.pv_sel.load(), 0);
       }},
      {"B1 with a copy waiting drops it", 0, kB1, 0, [] { stepscr_in.pv_paste_ready = 1; }, 1, {},
       [] { EXPECT_EQ(stepscr_in.pv_paste_ready.load(), 0); }},
      {"SHIFT+B1 with a copy waiting drops it too", 0, kB1, 1, [] { stepscr_in.pv_paste_ready = 1; }, 1, {},
       [] { EXPECT_EQ(stepscr_in.pv_paste_ready.load(), 0); }},
      {"SHIFT+B1 cuts: copy then clear, both mode 2, the cut waiting to be pasted", 0, kB1, 1, nullptr, 1,
       {JOB_COPY, JOB_CLEAR},
       [] {
         EXPECT_EQ(jobs[0].mode, 2);
         EXPECT_EQ(jobs[1].mode, 2);
         EXPECT_EQ(stepscr_in.pv_paste_ready.load(), 1);
       }},
      {"B1 while zoom pads are held does nothing", 0, kB1, 0, [] { stepscr_in.zoom_pads_held = 1; }, 1, {}, nullptr},
      {"B2 while zoom pads are held does nothing", 0, kB2, 0, [] { stepscr_in.zoom_pads_held = 1; }, 1, {},
       [] { EXPECT_EQ(stepscr_in.pv_sel.load(), 0); }},
      {"B3 while zoom pads are held does nothing", 0, kB3, 0,
       [] {
         stepscr_in.zoom_pads_held = 1;
         // With a copy waiting, B3 would post JOB_PASTE, so the empty job list shows that the held
         // zoom pads are checked first.
         stepscr_in.pv_paste_ready = 1;
       },
       1, {}, nullptr},
      {"+ while zoom pads are held does nothing", 0, kPlus, 0, [] { stepscr_in.zoom_pads_held = 1; }, 1, {},
       [] { EXPECT_EQ(stepscr_st.page.load(), 0); }},
      {"- while zoom pads are held does nothing", 0, kMinus, 0,
       [] {
         stepscr_in.zoom_pads_held = 1;
         // Starts on page 2 so that a minus which did get through would have a page to move to.
         stepscr_st.page = 2;
       },
       1, {}, [] { EXPECT_EQ(stepscr_st.page.load(), 2); }},
      {"ENCODER PUSH while zoom pads are held does nothing", 0, kPush, 0, [] { stepscr_in.zoom_pads_held = 1; }, 1,
       {}, [] { EXPECT_EQ(stepscr_in.pv_sel.load(), 0); }},
      {"B2 selects the row over the sequence", 0, kB2, 0, [] { stepscr_st.cursor = 5; }, 1, {},
       [] {
         EXPECT_EQ(stepscr_in.pv_sel.load(), 2);
         EXPECT_EQ(stepscr_in.sel_rows.load(), 1);
         EXPECT_EQ(stepscr_in.sel_first.load(), 0);
         // Inclusive, so 64 steps end at 63.
         EXPECT_EQ(stepscr_in.sel_last.load(), 63);
       }},
      {"B2 on the only selected row ends the selection", 0, kB2, 0, [] { selection(2, 1, 0, 3); }, 1, {},
       [] { EXPECT_EQ(stepscr_in.pv_sel.load(), 0); }},
      {"B2 adds the cursor row to a selection", 0, kB2, 0,
       [] {
         // Row 2 is selected and the cursor row is 1: 0b100 | 0b010 = 0b110. B2 on a row outside
         // the selection widens it instead of starting over.
         selection(2, 0b100, 0, 3);
         stepscr_st.row_pick = 1;
       },
       1, {}, [] { EXPECT_EQ(stepscr_in.sel_rows.load(), 0b110); }},
      {"B3 pastes at the cursor", 0, kB3, 0,
       [] {
         stepscr_in.pv_paste_ready = 1;
         stepscr_st.cursor = 12;
         stepscr_st.row_pick = 3;
       },
       1, {JOB_PASTE},
       [] {
         EXPECT_EQ(jobs[0].step, 12);
         EXPECT_EQ(jobs[0].row, 3);
         EXPECT_EQ(jobs[0].flag, 0);
       }},
      {"B3 duplicates and the selection moves onto the copy", 0, kB3, 0, [] { selection(2, 0b1100, 2, 4); }, 1,
       {JOB_COPY, JOB_PASTE},
       [] {
         EXPECT_EQ(jobs[0].mode, 1);
         EXPECT_EQ(jobs[1].mode, 1);
         // Steps 2 to 4 are three long, so the copy starts right after them at 4 + 1 = 5 and ends
         // at 4 + 3 = 7. The row is the lowest one in the mask, bit 2 of 0b1100.
         EXPECT_EQ(jobs[1].step, 5);
         EXPECT_EQ(jobs[1].row, 2);
         EXPECT_EQ(stepscr_in.sel_first.load(), 5);
         EXPECT_EQ(stepscr_in.sel_last.load(), 7);
         // A duplicate leaves its copy waiting, so the next B3 pastes it at the cursor.
         EXPECT_EQ(stepscr_in.pv_paste_ready.load(), 1);
       }},
      {"B3 duplicate at the end leaves the selection", 0, kB3, 0, [] { selection(2, 1, 60, 63); }, 1,
       {JOB_COPY, JOB_PASTE},
       [] {
         // The copy would start at step 64, past the last step 63. Both jobs are still posted, but
         // the selection must not move outside the sequence.
         EXPECT_EQ(stepscr_in.sel_first.load(), 60);
         EXPECT_EQ(stepscr_in.sel_last.load(), 63);
       }},
      {"B3 duplicate without a selection takes the cursor cell", 0, kB3, 0, [] { stepscr_st.cursor = 7; }, 1,
       {JOB_COPY, JOB_PASTE},
       [] {
         // The cursor cell counts as the range 7 to 7, so the copy goes to step 8 and the range
         // moves there too.
         EXPECT_EQ(jobs[0].first, 7);
         EXPECT_EQ(jobs[1].step, 8);
         EXPECT_EQ(stepscr_in.sel_first.load(), 8);
       }},
      {"+ moves a page, the cursor keeps its column", 0, kPlus, 0, [] { stepscr_st.cursor = 5; }, 1, {},
       [] {
         EXPECT_EQ(stepscr_st.page.load(), 1);
         // Column 5 of page 0 is step 5; a page of 16 steps further on it is 5 + 16 = 21.
         EXPECT_EQ(stepscr_st.cursor.load(), 21);
         EXPECT_EQ(stepscr_st.follow_hold.load(), 1);
       }},
      {"+ on the last page keeps it", 0, kPlus, 0,
       [] {
         // Page 3 is the last of four and holds steps 48 to 63, so a cursor at 50 is already on
         // it.
         stepscr_st.page = 3;
         stepscr_st.cursor = 50;
       },
       1, {}, [] { EXPECT_EQ(stepscr_st.page.load(), 3); }},
      {"SHIFT + is left to the stock", 0, kPlus, 1, nullptr, 0, {}, nullptr},
      {"PLAY is left to the stock", 0, kPlay, 0, nullptr, 0, {}, nullptr},
      {"SHIFT+PLAY without a selection or Cursor is left to the stock", 0, kPlay, 1, nullptr, 0, {}, nullptr},
      {"SHIFT+PLAY loops a selection", 0, kPlay, 1, [] { selection(1, 1, 0, 3); }, 1, {},
       [] { EXPECT_EQ(stepscr_in.pv_sel.load(), 2) << "frozen"; }},
      {"ENCODER PUSH starts a range at the cursor", 0, kPush, 0, [] { stepscr_st.cursor = 9; }, 1, {},
       [] {
         EXPECT_EQ(stepscr_in.pv_sel.load(), 1);
         EXPECT_EQ(stepscr_btn.sel_anchor_step.load(), 9);
       }},
      {"ENCODER PUSH ends a selection", 0, kPush, 0, [] { selection(2, 1, 0, 3); }, 1, {},
       [] { EXPECT_EQ(stepscr_in.pv_sel.load(), 0); }},
      {"SHIFT+ENCODER PUSH selects everything", 0, kPush, 1, nullptr, 1, {},
       [] {
         EXPECT_EQ(stepscr_in.pv_sel.load(), 2);
         // Sixteen bits, one for each row of the grid.
         EXPECT_EQ(stepscr_in.sel_rows.load(), 0xffff);
         EXPECT_EQ(stepscr_in.sel_last.load(), 63);
       }},
      {"SHIFT+ENCODER PUSH widens a selection to every row", 0, kPush, 1, [] { selection(1, 2, 3, 4); }, 1, {},
       [] {
         EXPECT_EQ(stepscr_in.pv_sel.load(), 2);
         EXPECT_EQ(stepscr_in.sel_rows.load(), 0xffff);
         // Only the rows widen; the steps keep their start at 3.
         EXPECT_EQ(stepscr_in.sel_first.load(), 3);
       }},
      {"SHIFT+ENCODER PUSH on every row deselects", 0, kPush, 1, [] { selection(2, 0xffff, 3, 4); }, 1, {},
       [] { EXPECT_EQ(stepscr_in.pv_sel.load(), 0); }},
      {"CHOP toggles spread rows", 0, kChop, 0, nullptr, 1, {}, [] { EXPECT_EQ(stepscr_st.spread_on.load(), 1); }},
      {"CHOP with a question up is left to the stock", 0, kChop, 0, [] { question_up = 1; }, 0, {}, nullptr},
      {"B1 under a stock question the poll has not seen yet is left to the stock", 0, kB1, 0,
       [] { question_up = 1; }, 0, {}, nullptr},
      {"SHIFT+SAMPLE turns spread rows off", 0, kSample, 1, [] { stepscr_st.spread_on = 1; }, 1, {},
       [] { EXPECT_EQ(stepscr_st.spread_on.load(), 0); }},
      {"SHIFT+SAMPLE without spread rows is left to the stock", 0, kSample, 1, nullptr, 0, {}, nullptr},
      {"an unknown button is left to the stock", 0, 44, 0, nullptr, 0, {}, nullptr},
  });
}

TEST(StepButtons, TrackViewTable) {
  // A quarter note is 960 ticks here, so 3840 to 4800 is the fifth quarter, on track 2.
  auto at_cursor = [] {
    stepscr_st.tv_cursor = 2;
    stepscr_st.tv_cursor_tick = 3840;
    stepscr_st.tv_from = 3840;
    stepscr_st.tv_to = 4800;
  };
  run_rows({
      {"B1 copies the cursor track's range", 1, kB1, 0, at_cursor, 1, {JOB_COPY_TRACKS},
       [] {
         // Track 2 is bit 2 of the mask: 1 << 2 = 0b100.
         EXPECT_EQ(jobs[0].mask, 0b100u);
         EXPECT_EQ(jobs[0].from, 3840);
         EXPECT_EQ(jobs[0].to, 4800);
         EXPECT_EQ(stepscr_in.tv_paste_ready.load(), 1);
       }},
      {"SHIFT+B1 asks to delete the cursor track", 1, kB1, 1, at_cursor, 1, {JOB_DELETE_TRACK},
       [] { EXPECT_EQ(jobs[0].row, 2); }},
      {"B2 selects the cursor track over the sequence", 1, kB2, 0, at_cursor, 1, {},
       [] {
         EXPECT_EQ(stepscr_in.tv_sel.load(), 2);
         EXPECT_EQ(stepscr_in.tv_mask.load(), 0b100u);
         // The cursor's own range of 3840 to 4800 is replaced by the whole sequence.
         EXPECT_EQ(stepscr_st.tv_from.load(), 0);
         EXPECT_EQ(stepscr_st.tv_to.load(), 4 * 3840);
       }},
      {"B2 on the only selected track ends the selection", 1, kB2, 0,
       [&] {
         at_cursor();
         // Must come after at_cursor: both write tv_from and tv_to, and the selection's range is
         // the one wanted.
         track_selection(2, 0b100, 0, 3840);
         stepscr_in.tv_mask_base = 0b100;
       },
       1, {}, [] { EXPECT_EQ(stepscr_in.tv_sel.load(), 0); }},
      {"SHIFT+B2 automates the selection", 1, kB2, 1, [] { track_selection(1, 0b11, 960, 1920); }, 1,
       {JOB_AUTOMATE},
       [] {
         EXPECT_EQ(jobs[0].mask, 0b11u);
         EXPECT_EQ(jobs[0].from, 960);
         EXPECT_EQ(jobs[0].to, 1920);
         EXPECT_EQ(stepscr_in.tv_sel.load(), 2) << "frozen";
       }},
      {"B3 pastes at the cursor", 1, kB3, 0,
       [&] {
         at_cursor();
         stepscr_in.tv_paste_ready = 1;
       },
       1, {JOB_PASTE_TRACKS},
       [] {
         EXPECT_EQ(jobs[0].row, 2);
         EXPECT_EQ(jobs[0].from, 3840);
       }},
      {"B3 duplicates and the range moves onto the copy", 1, kB3, 0, [] { track_selection(2, 0b110, 960, 2880); }, 1,
       {JOB_COPY_TRACKS, JOB_PASTE_TRACKS},
       [] {
         // The lowest track in 0b110 is 1. The range is 2880 - 960 = 1920 ticks long, so the copy
         // starts at its end, 2880, and the moved range ends at 2880 + 1920 = 4800.
         EXPECT_EQ(jobs[1].row, 1);
         EXPECT_EQ(jobs[1].from, 2880);
         EXPECT_EQ(jobs[1].mode, 1);
         EXPECT_EQ(stepscr_st.tv_from.load(), 2880);
         EXPECT_EQ(stepscr_st.tv_to.load(), 4800);
       }},
      {"+ scrolls a page and the cursor with it", 1, kPlus, 0, [] { stepscr_st.seq_ticks = 16 * 3840; }, 1, {},
       [] {
         // The scroll counts quarter notes, 16 a page, and the cursor's tick is 16 * 960 = 15360.
         // The usual four bars are exactly 16 quarters long, so the row uses 16 bars to have a
         // second page.
         EXPECT_EQ(stepscr_st.tv_scroll.load(), 16);
         EXPECT_EQ(stepscr_st.tv_cursor_tick.load(), 16 * 960);
       }},
      {"+ past the end keeps the page of the last quarter note", 1, kPlus, 0,
       [] {
         stepscr_st.tv_scroll = 0;
         // Eight quarters: the last one, number 7, is on the first page, so there is nowhere to
         // scroll to.
         stepscr_st.seq_ticks = 8 * 960;
       },
       1, {},
       [] {
         EXPECT_EQ(stepscr_st.tv_scroll.load(), 0);
         EXPECT_EQ(stepscr_st.tv_cursor_tick.load(), 0) << "the cursor stays";
       }},
      {"ENCODER PUSH starts a range", 1, kPush, 0, at_cursor, 1, {},
       [] {
         EXPECT_EQ(stepscr_in.tv_sel.load(), 1);
         EXPECT_EQ(stepscr_in.tv_anchor_track.load(), 2);
         EXPECT_EQ(stepscr_in.tv_mask.load(), 0b100u);
       }},
      {"SHIFT+ENCODER PUSH selects every track", 1, kPush, 1, nullptr, 1, {},
       [] {
         EXPECT_EQ(stepscr_in.tv_sel.load(), 2);
         // One bit for each of the world's three tracks.
         EXPECT_EQ(stepscr_in.tv_mask.load(), 0b111u);
       }},
      {"SHIFT+ENCODER PUSH on every one of 20 tracks deselects", 1, kPush, 1,
       [] {
         stepscr_st.track_count = 20;
         // The mask of every track stops at 16 bits even with 20 tracks. If all 20 bits were asked
         // for, 0xffff would never count as everything and the second press could not deselect.
         track_selection(2, 0xffff, 0, 3840);
       },
       1, {}, [] { EXPECT_EQ(stepscr_in.tv_sel.load(), 0); }},
      {"SHIFT+B3 asks the Explode questions", 1, kB3, 1,
       [] { stepscr_up().explode_ask.fill([](int (*valid)()) { explode_asked = valid(); }); }, 1, {},
       [] {
         EXPECT_EQ(explode_asked, 1) << "while the Track View shows";
         // The hook lies outside what buttons_world's constructor and destructor set, so the row
         // takes it out itself.
         stepscr_up().explode_ask.fill(nullptr);
       }},
      {"SHIFT+PLAY loops the range, frozen", 1, kPlay, 1,
       [] {
         use_loop();
         track_selection(1, 0b1, 960, 4800);
       },
       1, {},
       [] {
         EXPECT_EQ(stepscr_in.tv_sel.load(), 2);
         // Stops the lambda here if nothing was posted, since the next line reads the first post.
         ASSERT_EQ(loop_posts.size(), 1u);
         EXPECT_EQ(loop_request(loop_posts[0]), (std::pair<int64_t, int64_t>{960, 4800}));
       }},
      {"MUTE without a selection goes to the stock", 1, kMute, 0, nullptr, 0, {}, nullptr},
      {"an unknown button is left to the stock", 1, kChop, 0, nullptr, 0, {}, nullptr},
  });
}

// MUTE goes through its own early handler; a selection's notes are muted or unmuted.
TEST(StepButtons, MuteTakesOnlySelections) {
  buttons_world w;
  EXPECT_EQ(stepscr_mute(kMute, 100, 0), 0) << "no selection";
  EXPECT_EQ(stepscr_mute(kMute, 0, 0), 0);
  selection(1, 0b11, 2, 5);
  EXPECT_EQ(stepscr_mute(kMute, 100, 1), 0) << "SHIFT";
  EXPECT_EQ(stepscr_mute(kMute, 100, 0), 1);
  EXPECT_EQ(stepscr_mute(kMute, 0, 0), 1);
  EXPECT_EQ(types(), std::vector<int>{JOB_MUTE_NOTES});
  // flag tells the job which fields to read: 0 for the Pad View's rows and steps, 1 for the Track
  // View's mask and ticks.
  EXPECT_EQ(jobs[0].flag, 0);
  EXPECT_EQ(jobs[0].rows, 0b11);
  EXPECT_EQ(stepscr_in.pv_sel.load(), 2);
  stepscr_st.view = 1;
  // An active selection whose mask is empty. It still counts as one, and track 0, where the cursor
  // is, stands in: 1 << 0 = 1.
  track_selection(2, 0, 0, 960);
  EXPECT_EQ(stepscr_mute(kMute, 100, 0), 1);
  run_posted();
  EXPECT_EQ(jobs.back().flag, 1);
  EXPECT_EQ(jobs.back().mask, 1u) << "the cursor track for an empty mask";
}

// A consumed press's release is consumed even after the screen closed; a copy whose post failed
// leaves no copy to paste.
TEST(StepButtons, SwallowedReleasesAndFailedCopies) {
  buttons_world w;
  EXPECT_EQ(stepscr_note(kB2, 100, 0), 1);
  // The screen goes off between press and release. If the release were judged by the screen's
  // state alone, the stock would get a release without its press.
  stepscr_st.screen_on = 0;
  EXPECT_EQ(stepscr_note(kB2, 0, 0), 1);
  EXPECT_EQ(stepscr_note(kB2, 0, 0), 0) << "once";
  stepscr_st.screen_on = 1;
  stepscr_fns none = w.fns;
  // The rest of the table stays valid; with no way to post to the UI thread, each copy below fails
  // at the post.
  none.post_to_ui = nullptr;
  stepscr_use_fns(&none);
  press(kB1);
  EXPECT_EQ(stepscr_in.pv_paste_ready.load(), 0);
  stepscr_st.view = 1;
  press(kB1);
  // No paste is armed, so B3 tries to duplicate, and its copy fails in the same way.
  press(kB3);
  EXPECT_EQ(stepscr_in.tv_paste_ready.load(), 0) << "neither the copy nor the duplicate";
}

// A copy the full queue dropped arms no paste: B3 then duplicates instead of pasting the copy
// before it. A copy job that runs at once and finds nothing leaves no paste armed either.
TEST(StepButtons, PasteArmsOnlyForAQueuedCopy) {
  buttons_world w;
  // Nothing runs the queue meanwhile, so exactly kJobQueue fillers fit and the copy that follows
  // finds no room.
  for (int k = 0; k < kJobQueue; k++) {
    step_job filler{};
    filler.type = JOB_CLEAR;
    ASSERT_EQ(stepscr_job_post(filler), 1);
  }
  press(kB1);
  EXPECT_EQ(stepscr_in.pv_paste_ready.load(), 0);
  // Runs the fillers to make room again; clearing jobs then leaves the types() below with B3's
  // jobs alone.
  run_posted();
  jobs.clear();
  press(kB3);
  EXPECT_EQ(types(), (std::vector<int>{JOB_COPY, JOB_PASTE})) << "a duplicate, not a paste";
  EXPECT_EQ(jobs[1].mode, 1);

  // The inner worlds take over the handlers and environment of w and clear them when they end, so
  // this loop has to stay at the end of the test.
  for (int view : {0, 1}) {
    buttons_world empty;
    stepscr_st.view = view;
    // Runs the job inside the press itself, before the button code gets control back from its
    // post.
    empty.fns.post_to_ui = [](ui_closure* c) { c->invoker(c->captured); };
    stepscr_use_fns(&empty.fns);
    // Plays a copy that found nothing and takes the armed paste back. If the button code armed the
    // paste only after posting, it would overwrite this 0 and B3 would paste a stale copy.
    stepscr_handlers[JOB_COPY] = stepscr_handlers[JOB_COPY_TRACKS] = [](const step_job&) {
      stepscr_in.pv_paste_ready.store(0);
      stepscr_in.tv_paste_ready.store(0);
    };
    press(kB1);
    EXPECT_EQ(stepscr_in.pv_paste_ready.load() | stepscr_in.tv_paste_ready.load(), 0) << "view " << view;
  }
}

// SHIFT+B2 twice brings the cursor back to its tick when the lengths divide evenly; the zoom's
// step is the Time Correct step of its grid.
TEST(StepButtons, ZoomToggleKeepsTheCursorOnItsTick) {
  buttons_world w;
  stepscr_st.cursor = 5;  // 240-tick steps: tick 1200
  stepscr_st.grid = 7;    // 120 ticks
  stepscr_in.pv_sel = 2;
  EXPECT_EQ(press(kB2, 1), 1);
  EXPECT_EQ(stepscr_st.zoom.load(), 1);
  // Tick 5 * 240 = 1200 is step 1200 / 120 = 10 in the zoom, and 10 * 120 / 240 = 5 on the way
  // back. The selection's step numbers belong to the old step length, so it is dropped.
  EXPECT_EQ(stepscr_st.cursor.load(), 10);
  EXPECT_EQ(stepscr_in.pv_sel.load(), 0);
  stepscr_st.zoom_on = 1;
  stepscr_in.zoom_pads_held = 1;
  EXPECT_EQ(press(kB2, 1), 1) << "also while zoom pads are held";
  EXPECT_EQ(stepscr_st.zoom.load(), 0);
  EXPECT_EQ(stepscr_st.cursor.load(), 5);
}

// SHIFT+B3 opens the panel; B2 applies a humanize with the next Variation and keeps it open,
// 999 wrapping to 1; B1 cancels and closes it; CHOP does not switch spread rows under it.
TEST(StepButtons, HumanizePanel) {
  buttons_world w;
  EXPECT_EQ(press(kB3, 1), 1);
  EXPECT_EQ(stepscr_st.humanize_open.load(), 1);
  EXPECT_EQ(stepscr_rin.humanize_dirty.load(), 1);
  // Consumed but without effect: the panel takes the button away from the stock as well.
  EXPECT_EQ(press(kChop), 1);
  EXPECT_EQ(stepscr_st.spread_on.load(), 0);
  stepscr_rin.humanize_values[0] = 30;
  // Slot 4 is the Variation. The job already carries the advanced value, so 999 goes out as 1 and
  // the next B2 makes it 2.
  stepscr_rin.humanize_values[4] = 999;
  selection(2, 0b101, 1, 6);
  EXPECT_EQ(press(kB2), 1);
  ASSERT_EQ(types(), std::vector<int>{JOB_HUMANIZE});
  EXPECT_EQ(jobs[0].humanize[4], 1);
  EXPECT_EQ(jobs[0].humanize[0], 30);
  // 0 applies and 1 cancels.
  EXPECT_EQ(jobs[0].flag, 0);
  EXPECT_EQ(jobs[0].rows, 0b101);
  EXPECT_EQ(jobs[0].count, 1);
  EXPECT_EQ(jobs[0].bar_ticks, 3840);
  EXPECT_EQ(stepscr_rin.humanize_memory[2].load(), 6);
  EXPECT_EQ(stepscr_rin.humanize_dirty.load(), 0);
  EXPECT_EQ(stepscr_st.humanize_open.load(), 1);
  EXPECT_EQ(press(kB2), 1);
  EXPECT_EQ(stepscr_rin.humanize_values[4].load(), 2);
  EXPECT_EQ(press(kB1), 1);
  run_posted();
  // Two applies and the cancel of B1.
  ASSERT_EQ(jobs.size(), 3u);
  EXPECT_EQ(jobs[2].flag, 1) << "cancel";
  // The cancel does not keep to the selection that is still set, so it also reaches notes changed
  // while another selection was up.
  EXPECT_EQ(jobs[2].sel_bank, -1) << "the whole track";
  EXPECT_EQ(stepscr_st.humanize_open.load(), 0);
  EXPECT_EQ(press(kB3, 1), 1);
  EXPECT_EQ(press(kB3), 1);
  EXPECT_EQ(stepscr_st.humanize_open.load(), 0) << "B3 closes";
  // Still three in total: B1 posts a cancel when it closes the panel, while B3 closes it silently.
  EXPECT_EQ(types().size(), 3u) << "and posts nothing";
}

// SAMPLE is held only in the Pad View zoom: a tap under 300 ms is replayed; SEQ with SHIFT is
// kept; the encoder's sequence moves go out at the release; another button ends an unused hold.
TEST(StepButtons, SampleAndSeqHolds) {
  buttons_world w;
  EXPECT_EQ(stepscr_sample_note(kSample, 100, 0), 0) << "no zoom";
  stepscr_st.zoom = 1;
  // The two sides of the limit: 299 ms answers 2, the tap to be replayed, and 300 ms answers 1,
  // merely consumed.
  for (auto [ms, answer] : {std::pair{299, 2}, std::pair{300, 1}}) {
    EXPECT_EQ(stepscr_sample_note(kSample, 100, 0), 1);
    now_us += ms * 1000;
    EXPECT_EQ(stepscr_sample_note(kSample, 0, 0), answer) << ms << " ms";
  }
  EXPECT_EQ(stepscr_sample_note(kSample, 0, 0), 0) << "not held";
  EXPECT_EQ(stepscr_sample_note(kSample, 100, 1), 0) << "SHIFT";
  EXPECT_EQ(stepscr_sample_note(kSample, 100, 0), 1);
  // 3 tells the caller that a different button ended the hold.
  EXPECT_EQ(stepscr_sample_note(kB1, 100, 0), 3);
  EXPECT_EQ(stepscr_in.sample_held.load(), 0);

  EXPECT_EQ(stepscr_seq_note(kSeq, 100, 1), 1);
  EXPECT_EQ(stepscr_seq_held(), 1);
  EXPECT_EQ(stepscr_seq_note(kSeq, 0, 1), 1) << "SHIFT was held";
  EXPECT_EQ(stepscr_seq_note(kSeq, 100, 0), 1);
  // The clock has not moved since the press, so this is a tap, and the SHIFT of the earlier hold
  // must not carry over to it.
  EXPECT_EQ(stepscr_seq_note(kSeq, 0, 0), 2) << "a tap";
  EXPECT_EQ(stepscr_seq_note(kSeq, 100, 0), 1);
  // Each turn is consumed, but only the sum counts: three steps forward and one back (127) give 2,
  // so the 5 adds nothing. A single job goes out at the release.
  for (int v : {1, 1, 1, 127, 5}) EXPECT_EQ(stepscr_encoder(v, 0), 1);
  EXPECT_EQ(stepscr_seq_note(kSeq, 0, 0), 1);
  ASSERT_EQ(types(), std::vector<int>{JOB_SEQUENCE});
  EXPECT_EQ(jobs[0].pad, 2);
  EXPECT_EQ(jobs[0].flag, 1);
  EXPECT_EQ(stepscr_seq_note(kSeq, 100, 0), 1);
  // Note 49 is SHIFT, which is passed on without ending the hold; the B2 after it does end it.
  EXPECT_EQ(stepscr_seq_note(49, 100, 0), 0) << "SHIFT keeps the hold";
  EXPECT_EQ(stepscr_seq_note(kB2, 100, 0), 3);

  // the stock has left Step Edit before the screen thread noticed: SHIFT+SEQ is the stock's
  static int step_up = 0;
  // Changes the hook in the environment already in use, so it takes effect at once while screen_on
  // is still 1.
  w.env.step_edit_active = [] { return step_up; };
  EXPECT_EQ(stepscr_seq_note(kSeq, 100, 1), 0);
  EXPECT_EQ(stepscr_seq_note(kSeq, 0, 1), 0);
  EXPECT_EQ(stepscr_seq_held(), 0);
  EXPECT_EQ(stepscr_seq_note(kSeq, 0, 0), 0);
  stepscr_st.screen_on = 0;
  EXPECT_EQ(stepscr_seq_note(kSeq, 100, 0), 0);
}

// ERASE alone erases the cursor cell, or the tracks' range in Track View; with SHIFT or used in a
// combination it erases nothing.
TEST(StepButtons, EraseRelease) {
  buttons_world w;
  // The combination is reported between press and release, as the decision falls at the release.
  // The result is the total list of job types so far, not just those of this call.
  auto erase = [](int shift, bool combo = false) {
    stepscr_st.shift = shift;
    stepscr_erase(1);
    if (combo) stepscr_erase_combo();
    stepscr_erase(0);
    return types();
  };
  EXPECT_EQ(erase(1), std::vector<int>{});
  EXPECT_EQ(erase(0, true), std::vector<int>{});
  stepscr_st.cursor = 3;
  EXPECT_EQ(erase(0), std::vector<int>{JOB_CLEAR});
  // 1 means a single cell taken from the cursor, 0 a selection.
  EXPECT_EQ(jobs[0].flag, 1) << "the cursor cell";
  EXPECT_EQ(jobs[0].first, 3);
  selection(2, 0b11, 1, 2);
  // The result is not needed, but the types() inside has already run the job, so jobs[1] exists.
  erase(0);
  EXPECT_EQ(jobs[1].flag, 0) << "the selection";
  EXPECT_EQ(jobs[1].rows, 0b11);
  question_up = 1;
  // The two jobs from before and no third.
  EXPECT_EQ(erase(0).size(), 2u) << "the stock's question takes it";
  question_up = 0;
  stepscr_st.view = 1;
  track_selection(1, 0b10, 0, 960);
  erase(0);
  EXPECT_EQ(jobs[2].type, JOB_ERASE_TRACKS);
  EXPECT_EQ(jobs[2].mask, 0b10u);
  // Erasing freezes a range that was still open, as the other Track View actions do.
  EXPECT_EQ(stepscr_in.tv_sel.load(), 2);
  stepscr_in.tv_sel = 0;
  stepscr_st.tv_cursor = 2;
  erase(0);
  EXPECT_EQ(jobs[3].type, JOB_ERASE_TRACKS);
  EXPECT_EQ(jobs[3].mask, 0b100u) << "without a selection, the cursor track";
}

// A selection begun after the view was reset and before the next build (the UI thread busy as
// the grid opens) takes the bank the grid shows: a build of that bank keeps it, so the next PUSH
// ends it; a build of another bank drops it.
TEST(StepButtons, ASelectionBegunBeforeTheBuildKeepsTheShownBank) {
  for (auto [built, kept] : {std::pair{0, 1}, std::pair{2, 0}}) {
    buttons_world w;
    stepscr_model_refresh(nullptr);
    // Belongs to no bank, so the selection cannot take its bank from here and must use the one the
    // last build showed.
    stepscr_st.bank_kept = INT32_MIN;  // as a fresh opening leaves it
    EXPECT_EQ(press(kPush), 1);
    ASSERT_NE(stepscr_in.pv_sel.load(), 0);
    // Bank 0 is the one shown when the selection began, so it survives the build; with bank 2 the
    // same row bits would point at other pads.
    w.pad_bank(built);
    stepscr_model_refresh(nullptr);
    EXPECT_EQ(stepscr_sel_valid(), kept) << "built bank " << built;
    EXPECT_EQ(press(kPush), 1);
    // In the kept case the PUSH finds a selection and ends it, giving 0; in the dropped case it
    // finds none and begins a range, giving 1.
    EXPECT_EQ(stepscr_in.pv_sel.load(), kept ? 0 : 1) << "the next PUSH ends it, or starts one anew";
  }
}

// SHIFT+PLAY while a selection loop plays restarts it when nothing is selected, or the step
// screen is off: consumed, and so is its release.
TEST(StepButtons, ShiftPlayRestartsAnActiveLoop) {
  for (int view : {0, 1}) {
    for (int screen : {1, 0}) {
      buttons_world w;
      use_loop();
      tvloop_play(0, 3840);
      // The loop becomes active once its posted request has run. This also empties the list, so
      // the single post counted below is the restart.
      run_loop();
      ASSERT_NE(tvloop_active(), 0u);
      stepscr_st.view = view;
      stepscr_st.screen_on = screen;
      EXPECT_EQ(press(kPlay, 1), 1) << "view " << view << " screen " << screen;
      EXPECT_EQ(loop_posts.size(), 1u) << "the restart";
      // Ends the loop while view and screen stay as they were, so the answer of 0 that follows
      // depends on the loop alone.
      tvloop_reset();
      loop_posts.clear();
      EXPECT_EQ(press(kPlay, 1), 0) << "no loop: left to the stock";
    }
  }
}

// ERASE + pad arms the flow, the stock's question moves it on, and B2 on the shown "Page" posts
// Erase Page while the stock gets B1; B2 after the question closed is not taken.
TEST(StepButtons, ErasePageFlow) {
  buttons_world w;
  stepscr_st.page = 2;
  stepscr_erase(1);
  // The pad is not consumed, because the stock needs it to open its question; the flow only
  // remembers it.
  EXPECT_EQ(stepscr_pad(5, 100), 0) << "the stock asks its question";
  EXPECT_EQ(stepscr_st.erase_q_state.load(), 1);
  stepscr_erase_q_built();
  EXPECT_EQ(stepscr_st.erase_q_state.load(), 2);
  EXPECT_EQ(stepscr_erase_q_note(kB2, 1), 0) << "the label is not shown yet";
  // Set by hand to the state in which B2's label is on the screen, from which B2 is accepted.
  stepscr_st.erase_q_state = 3;
  question_up = 1;
  // B1 passes through without ending the flow, so the B2 after it is still taken.
  EXPECT_EQ(stepscr_erase_q_note(kB1, 1), 0);
  EXPECT_EQ(stepscr_erase_q_note(kB2, 1), 1);
  EXPECT_EQ(stepscr_erase_q_note(kB2, 0), 1);
  ASSERT_EQ(types(), std::vector<int>{JOB_ERASE_PAGE});
  // The pad pressed while ERASE was held, and the page that was showing.
  EXPECT_EQ(jobs[0].pad, 5);
  EXPECT_EQ(jobs[0].page, 2);
  EXPECT_EQ(jobs[0].step_ticks, 240);
  EXPECT_EQ(stepscr_st.erase_q_state.load(), 0);
  // question_up is still 1 here, so it is the state going back to 0 that keeps a second B2 from
  // erasing again.
  EXPECT_EQ(stepscr_erase_q_note(kB2, 1), 0);
  EXPECT_EQ(stepscr_erase_q_note(kB2, 0), 0);
}
