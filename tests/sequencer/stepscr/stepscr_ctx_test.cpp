// The step context and the note operations over a stock project laid out as the stock's: windows
// and banks, spread decisions, row keys, snapping, collections, clearing a cell through the Step
// Edit controller, moving notes with their automation, undo texts and the "Cleared" popup.
#include "tests/sequencer/stepscr/stepscr_world.h"

#include "sequencer/undo.h"

namespace {

using namespace world;
// The UTF-8 bytes of a no-break space. Keep it as a literal of its own next to the words: a hex
// escape runs on through every hex digit that follows, so the E of "Events" or the C of "C06"
// would be read as part of the second byte if the strings were written as one.
#define NBSP "\xc2\xa0"

// Windows start at multiples of the row count, but the last one is pulled back so that it ends at
// the bank's 16th pad. With 6 rows the starts are 0, 6 and 10, and the bank adds 16 each: pad 45
// in bank 2 is offset 13, which falls in the window at 10, so the start is 32 + 10 = 42.
TEST(StepContext, WindowsOfTheBank) {
  world::world w;
  struct {
    int rows, bank, pad, pick, start;
  } cases[] = {
      {16, 0, 5, -1, 0},      // one window
      {6, 0, 3, -1, 0},       // the window holding the pad
      {6, 0, 7, -1, 6},
      {6, 0, 13, -1, 10},     // the third window starts at pad 10 of the bank, not 12
      {6, 2, 45, -1, 42},     // bank 2: pad 45 is its 14th
      {4, 1, 3, -1, 16},      // the pad is not in the shown bank: window 0
      {4, 0, 0, 9, 12},       // a pick beyond the last window is the last
      {1, 0, 15, -1, 15},
  };
  for (const auto& c : cases) {
    stepscr_st.rows_shown = c.rows;
    stepscr_st.window_pick = c.pick;
    // With no bank counted as kept, each case derives its window from its own pad or pick. One
    // world serves all cases, so a change of bank could otherwise carry the previous case's window
    // along, which is what the next test relies on.
    stepscr_st.bank_kept = INT32_MIN;
    w.pad_bank(c.bank);
    w.current_pad(c.pad);
    step_edit_ctx ctx;
    ASSERT_EQ(stepscr_edit_context(&ctx), 1);
    EXPECT_EQ(ctx.window_start, c.start) << c.rows << " rows, pad " << c.pad;
    EXPECT_EQ(ctx.bank, c.bank);
    EXPECT_EQ(ctx.spread_mode, 0);
  }
}

TEST(StepContext, SwitchingBanksKeepsTheWindow) {
  world::world w;
  stepscr_st.rows_shown = 4;
  w.current_pad(9);  // window 2 of bank 0
  step_edit_ctx ctx;
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  EXPECT_EQ(ctx.window, 2);
  w.pad_bank(3);  // the current pad is not in bank 3: without the kept window it would be 0
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  EXPECT_EQ(ctx.window, 2);
  EXPECT_EQ(ctx.window_start, 3 * 16 + 8);
  // The window survives the switch as a pick: the context call stores it here, since nothing in
  // this test writes window_pick.
  EXPECT_EQ(stepscr_st.window_pick.load(), 2);
}

TEST(StepContext, NotReadyWithoutItsObjects) {
  world::world w;
  step_edit_ctx ctx;
  // The program's first word is what marks it as a drum program, so an address one entry further
  // on makes it something else. Each object is broken alone and put back before the next one, so
  // that every 0 below has a single cause.
  w.track().program.put(0, uintptr_t(&w.drum_vtable[1]));  // no drum program
  EXPECT_EQ(stepscr_edit_context(&ctx), 0);
  w.track().program.put(0, uintptr_t(w.drum_vtable));
  EXPECT_EQ(stepscr_edit_context(&ctx), 1);
  w.padbank.put<uintptr_t>(L::padbank_bank, 0);
  EXPECT_EQ(stepscr_edit_context(&ctx), 0);
  w.padbank.put(L::padbank_bank, w.bank.at());
  w.project.put<uintptr_t>(L::project_current_sequence, 0);
  EXPECT_EQ(stepscr_edit_context(&ctx), 0);
}

// Spread rows: slices that count lie inside the first layer's play range; slice rows until a plain
// note of the pad exists without any slice note.
// The row pick's lights: the pads of the device's bank that hold samples; none without a context.
TEST(StepContext, RowPickPadsInUseAreThoseOfTheDevicesBank) {
  world::world w;
  w.pad_bank(1);  // the world's pads 16, 18 ... hold samples
  uint32_t mask = 0;
  ASSERT_EQ(stepscr_pick_pads_in_use(&mask), 1);
  // Bit n stands for pad 16 + n, so the even pads 16, 18 up to 30 set every second bit.
  EXPECT_EQ(mask, 0x5555u);
  w.track().program.put(0, uintptr_t(&w.drum_vtable[1]));  // no drum program
  EXPECT_EQ(stepscr_pick_pads_in_use(&mask), 0);
}

TEST(StepContext, SpreadDecision) {
  world::world w;
  stepscr_st.spread_state = 1;
  w.current_pad(2);  // note 38
  step_edit_ctx ctx;

  // The list holds pairs of slice start and end. Both slices end at or before 200 while the play
  // range starts at 1000, so none counts and the rows fall back to tunes (mode 2).
  w.slices(2, {0, 100, 100, 200}, 1000, 2000);  // two slices outside the play range
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  EXPECT_EQ(ctx.window_start, -1);
  EXPECT_EQ(ctx.spread_note, 38);
  EXPECT_EQ(ctx.spread_mode, 2);
  EXPECT_EQ(ctx.slices, 0);

  w.slices(2, {0, 100, 100, 200, 200, 300}, 0, 1000);
  // No pad has the number -2, so this drops the cached decision. Without it the next call could
  // answer from the decision made for pad 2 before its slices changed; the check after the first
  // note below shows such a stale answer on purpose.
  stepscr_st.spread_cache_pad = -2;
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  EXPECT_EQ(ctx.spread_mode, 1) << "slices and no notes: slice rows";
  EXPECT_EQ(ctx.slices, 3);

  w.add(test_note(0, 38));
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  EXPECT_EQ(ctx.spread_mode, 1) << "the decision is kept while its key holds";
  stepscr_st.spread_cache_pad = -2;
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  EXPECT_EQ(ctx.spread_mode, 2) << "a plain note and no slice note: tune rows";
  EXPECT_EQ(ctx.slices, 0);

  // One slice note is enough to bring slice rows back, even though the plain note at tick 0 is
  // still there.
  w.add(test_note(480, 38).slice(1));
  stepscr_st.spread_cache_pad = -2;
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  EXPECT_EQ(ctx.spread_mode, 1);

  // slice vectors of more than 65,535 bytes are no slices
  w.sample.put(L::sample_slices + 8, uintptr_t(w.slice_data.data()) + 65536);
  // The word just written is the end of the slice vector, which now spans 65,536 bytes, one over
  // the limit. The slice note at 480 does not help: without usable slices the rows are tunes.
  stepscr_st.spread_cache_pad = -2;
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  EXPECT_EQ(ctx.spread_mode, 2);
}

TEST(StepContext, JobSpreadTakesTheJobsScrollAndPad) {
  world::world w;
  stepscr_st.spread_scroll = 5;
  stepscr_st.job_spread = 1;
  stepscr_st.job_spread_scroll = -3;
  stepscr_st.job_spread_pad = 4;
  step_edit_ctx ctx;
  // In spread mode the context's bank field carries the scroll, which may be negative. The job's
  // own scroll of -3 wins over the shown scroll of 5, and its pad 4 gives note 36 + 4.
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  EXPECT_EQ(ctx.bank, -3);
  EXPECT_EQ(ctx.current_pad, 4);
  EXPECT_EQ(ctx.spread_note, 40);
  stepscr_st.job_spread = 0;  // a job of pad rows, though spread shows
  stepscr_st.spread_state = 1;
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  EXPECT_EQ(ctx.spread_mode, 0);
}

// A pad row's key is simply the pad's note. A spread row's key packs the note in bits 0 to 7, a
// spread mark in bit 8, the mode in bits 9 and 10, and the value plus 256 from bit 11 up. The 256
// keeps negative values positive, so -1 stays free to mean "no key". For note 38, mode 2 and value
// -117 the key is 38 + 256 + 1024 + 139 * 2048 = 285990.
TEST(StepContext, RowKeys) {
  world::world w;
  w.pad_bank(1);
  w.pad_note(16 + 3, 200);
  step_edit_ctx ctx;
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  EXPECT_EQ(stepscr_row_key(ctx, 0), 36 + 16);
  EXPECT_EQ(stepscr_row_key(ctx, 3), -1) << "a note above 127";
  EXPECT_EQ(stepscr_row_key(ctx, 16), -1);

  step_edit_ctx spread{};
  spread.window_start = -1;
  spread.spread_note = 38;
  spread.spread_mode = 2;
  spread.bank = -117;
  int key = stepscr_row_key(spread, 0);
  EXPECT_EQ(key & 0xFF, 38);
  EXPECT_EQ(key >> 8 & 1, 1);
  EXPECT_EQ(key >> 9 & 3, 2);
  EXPECT_EQ((key >> 11) - 256, -117);
  spread.bank = -118;
  EXPECT_EQ(stepscr_row_key(spread, 0), -1) << "below the tune range";
  spread.spread_mode = 1;
  // A row's value is the scroll plus the row: row 7 gives 127, the highest slice accepted, and row
  // 8 would give 128.
  spread.bank = 120;
  EXPECT_EQ((stepscr_row_key(spread, 7) >> 11) - 256, 127);
  EXPECT_EQ(stepscr_row_key(spread, 8), -1) << "above the slice range";
  spread.spread_note = -1;
  EXPECT_EQ(stepscr_row_key(spread, 0), -1);
}

TEST(StepContext, VariantsReadAndSet) {
  world::world w;
  test_event r = test_note(0, 38);
  // Tune values are offset by 3, so an untuned note reads as 3 and a tune of 2 as 5. Slice values
  // have no such offset; there -1 means that the note has no slice.
  EXPECT_EQ(stepscr_note_variant(r.b, 2), 3) << "untuned";
  EXPECT_EQ(stepscr_note_variant(r.b, 1), -1) << "unsliced";
  stepscr_set_variant(r.b, 2, -2);
  EXPECT_EQ(stepscr_note_variant(r.b, 2), -2);
  // Setting a tune leaves the variation kind at 0; only a slice marks it. Taking the slice off
  // must therefore clear the kind again without touching the tune, as the last lines check.
  EXPECT_EQ(r.b[L::ev_varkind], 0);
  stepscr_set_variant(r.b, 1, 5);
  EXPECT_EQ(stepscr_note_variant(r.b, 1), 5);
  EXPECT_EQ(r.b[L::ev_varkind], L::var_slice);
  stepscr_set_variant(r.b, 1, -1);
  EXPECT_EQ(stepscr_note_variant(r.b, 1), -1);
  EXPECT_EQ(r.b[L::ev_varkind], 0);
  EXPECT_EQ(stepscr_note_variant(r.b, 2), -2) << "the tune stays";
}

// When the step length seen last divides the Time Correct grid, ticks snap to the step instead. At
// 240, tick 350 gives (350 + 120) / 240 = 1, so 240, while the midpoint 360 already rounds up to
// 480. For -130 the sum is -10, which must be floored to -1 line; plain integer division would
// give 0.
TEST(StepContext, SnapsToTheFinerTimeCorrect) {
  world::world w;
  stepscr_st.step_ticks_seen = 240;
  EXPECT_EQ(stepscr_snap(350, 480, 0), 240) << "the nearest 1/16 line";
  EXPECT_EQ(stepscr_snap(359, 480, 0), 240);
  EXPECT_EQ(stepscr_snap(360, 480, 0), 480);
  EXPECT_EQ(stepscr_snap(-130, 480, 0), -240) << "floor below the origin";
  // A grid of 0 turns snapping off altogether, even though a step length of 240 is known.
  EXPECT_EQ(stepscr_snap(350, 0, 0), 350);
  stepscr_st.step_ticks_seen = 180;  // does not divide 480: the grid snaps
  EXPECT_EQ(stepscr_snap(350, 480, 0), 480);
  EXPECT_EQ(stepscr_snap(350, 480, 100), 580);

  // so the note at 350 belongs to the first 1/8 step
  w.add(test_note(350, 36));
  stepscr_st.step_ticks_seen = 240;
  step_edit_ctx ctx;
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  step_event out[4];
  // The step range is tested against the snapped tick: 350 counts as 240 and lies in 0 to 480. On
  // the 480 grid alone it would count as 480 and belong to the next step.
  EXPECT_EQ(stepscr_collect_notes(ctx, 36, 0, 480, 480, 0, out, 4), 1);
  EXPECT_EQ(stepscr_collect_notes(ctx, 36, 480, 960, 480, 0, out, 4), 0);
  EXPECT_EQ(stepscr_collect_range(w.list().addr(), 0, 480, 480, out, 4), 1);
}

// A step's window runs from half a step before its start up to, but not including, half a step
// after. Step 1 covers 120 to 359, so a note at 360 belongs to step 2 and no note is found under
// two steps.
TEST(StepContext, StepWindowBounds) {
  world::world w;
  w.add(test_note(240 - 120, 36));  // half a step before step 1
  w.add(test_note(240 + 120, 36));  // half a step after: step 2
  w.add(test_note(240, 37));
  step_edit_ctx ctx;
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  step_event out[4];
  ASSERT_EQ(stepscr_notes_at_step(ctx, 36, 1, 240, out, 4), 1);
  EXPECT_EQ(stepscr_ev<int64_t>(out[0], L::ev_tick), 120);
  ASSERT_EQ(stepscr_notes_at_step(ctx, 36, 2, 240, out, 4), 1);
  EXPECT_EQ(stepscr_ev<int64_t>(out[0], L::ev_tick), 360);
  // Key -1 lifts the note test but keeps the window: the notes at 120 and 240 count, the one at
  // 360 does not.
  EXPECT_EQ(stepscr_notes_at_step(ctx, -1, 1, 240, out, 4), 2) << "any note";
  EXPECT_EQ(stepscr_notes_at_step(ctx, -1, 1, 240, out, 1), 1) << "never more than max";
  EXPECT_EQ(stepscr_note_at_tick(w.list().addr(), 37, 240), 1);
  EXPECT_EQ(stepscr_note_at_tick(w.list().addr(), 37, 241), 0);
}

// With the scroll at 0, row n of the spread shows value n, so rows 5, 3 and 0 each find one of the
// three notes on 38 and row 1 finds none. Note 39 has the same tune as the first note and must
// still be left out, because the key also carries the note.
TEST(StepContext, SpreadKeysAndVariantWindows) {
  world::world w;
  w.add(test_note(0, 38).tune(2));    // value 5
  w.add(test_note(10, 38).tune(-3));  // value 0
  w.add(test_note(20, 38));           // value 3
  w.add(test_note(30, 39).tune(2));
  step_edit_ctx ctx{};
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  step_edit_ctx spread = ctx;
  spread.window_start = -1;
  spread.spread_note = 38;
  spread.spread_mode = 2;
  spread.bank = 0;
  step_event out[4];
  EXPECT_EQ(stepscr_collect_notes(spread, stepscr_row_key(spread, 5), 0, 240, 0, 0, out, 4), 1);
  EXPECT_EQ(stepscr_collect_notes(spread, stepscr_row_key(spread, 3), 0, 240, 0, 0, out, 4), 1);
  EXPECT_EQ(stepscr_collect_notes(spread, stepscr_row_key(spread, 0), 0, 240, 0, 0, out, 4), 1);
  EXPECT_EQ(stepscr_collect_notes(spread, stepscr_row_key(spread, 1), 0, 240, 0, 0, out, 4), 0);
  EXPECT_EQ(stepscr_count_variant_notes(w.list().addr(), {0, 240, 38, 2, 5}), 1);
  EXPECT_EQ(stepscr_count_variant_notes(w.list().addr(), {0, 5, 38, 2, 5}), 1);
  // The window fields are from, to, note, mode and value. Starting at 1 leaves out the only note
  // with value 5, which lies at tick 0.
  EXPECT_EQ(stepscr_count_variant_notes(w.list().addr(), {1, 240, 38, 2, 5}), 0);
  EXPECT_EQ(stepscr_count_variant_notes(w.list().addr(), {0, 240, 38, 1, -1}), 3) << "none is sliced";
}

TEST(StepContext, SelectionFilterAndMatch) {
  world::world w;
  step_edit_ctx ctx;
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  step_job job{};
  job.rows = 0b101;  // pads 0 and 2: notes 36 and 38
  // First and last are both part of the selection, so steps 1 to 2 at 240 ticks become the range
  // 240 to 720, with the end itself outside.
  job.first = 1;
  job.last = 2;
  job.sel_bank = 1;
  step_sel_filter f;
  EXPECT_EQ(stepscr_selection_filter(ctx, job, 240, 0, &f), 0) << "made on another bank";
  job.sel_bank = 0;
  ASSERT_EQ(stepscr_selection_filter(ctx, job, 240, 0, &f), 1);
  EXPECT_EQ(f.from, 240);
  EXPECT_EQ(f.to, 720);
  // Three of the six must stay out: note 37 belongs to pad 1, whose row bit is clear, 720 is the
  // end of the range, and the last event is an automation point, not a note.
  for (const test_event& r : {test_note(240, 36), test_note(590, 38), test_note(240, 37), test_note(720, 36),
                              test_note(130, 36), test_point(300, 518, 0)})
    w.add(r);
  step_event out[kCollectMax];
  EXPECT_EQ(stepscr_collect_selection(w.list().addr(), f, out), 3) << "240 and 590, and 130 snapped to 240";
  // This narrows the same filter to the notes at one tick, leaving only the one at 590 of the
  // three found before.
  f.one_tick = 1;
  f.tick = 590;
  EXPECT_EQ(stepscr_collect_selection(w.list().addr(), f, out), 1);

  job.rows = 0;
  EXPECT_EQ(stepscr_selection_filter(ctx, job, 240, 0, &f), 0) << "nothing can match";

  step_edit_ctx spread = ctx;
  spread.window_start = -1;
  spread.spread_note = 38;
  spread.spread_mode = 2;
  spread.bank = 2;
  // The spread's scroll is 2, so row 1 is value 3. A spread selection is tied to its scroll just
  // as a pad selection is tied to its bank, so it is refused until sel_bank is 2 as well.
  job.rows = 0b10;  // value 3: untuned
  ASSERT_EQ(stepscr_selection_filter(spread, job, 240, 0, &f), 0) << "another bank";
  job.sel_bank = 2;
  ASSERT_EQ(stepscr_selection_filter(spread, job, 240, 0, &f), 1);
  EXPECT_EQ(stepscr_collect_selection(w.list().addr(), f, out), 1);
  unsigned char payload[16] = {};
  // The callback's payload holds a pointer to the filter, not a copy, so the filter has to outlive
  // the calls.
  const step_sel_filter* p = &f;
  memcpy(payload, &p, sizeof p);
  w.add(test_note(241, 38).tune(5));  // value 8: outside the mask
  int taken = 0;
  // The callback must agree with the collector above: only the untuned note at 590 matches. The
  // note just added has value 8, which would be row 6.
  for (const test_event& r : w.list().tree()) taken += stepscr_selection_match_cb(payload, uintptr_t(&r));
  EXPECT_EQ(taken, 1);
}

TEST(StepContext, SelectionOf512NotesIsCollected) {
  world::world w;
  for (int i = 0; i < 512; i++) w.add(test_note(i, 36));
  step_sel_filter f{};
  f.from = 0;
  // The range is far wider than the notes, so only the buffer could limit the count. The 513th
  // note shows that collecting does not stop at 512.
  f.to = 100000;
  f.notes[0] = uint64_t(1) << 36;
  static step_event out[kCollectMax];
  EXPECT_EQ(stepscr_collect_selection(w.list().addr(), f, out), 512);
  w.add(test_note(600, 36));
  EXPECT_EQ(stepscr_collect_selection(w.list().addr(), f, out), 513);
}

TEST(StepContext, SpreadTarget) {
  world::world w;
  stepscr_st.spread_state = 1;
  stepscr_st.job_spread = 1;
  stepscr_st.job_spread_pad = 2;
  // The target is looked up in the list the controller points to, so that pointer has to be set
  // first.
  w.controller.put<uintptr_t>(L::stepedit_list, w.list().addr());
  step_job job{};
  job.step = 3;
  job.value = 4;
  step_edit_ctx ctx;
  int64_t step;
  step_variant_window win;
  int pad, slices;
  ASSERT_EQ(stepscr_spread_target(job, &ctx, &step, &win, &pad, &slices), 1);
  EXPECT_EQ(step, 240);
  EXPECT_EQ(win.from, 720 - 120);
  EXPECT_EQ(win.to, 720 + 120);
  EXPECT_EQ(win.note, 38);
  EXPECT_EQ(win.mode, 2);
  EXPECT_EQ(win.value, 4);
  EXPECT_EQ(pad, 2);
  // The call also records the step length it read, which is the value snapping later goes by.
  EXPECT_EQ(stepscr_st.step_ticks_seen.load(), 240);

  // Step 64 starts at 64 * 240 = 15360, the first tick after four bars of 3840. The zoom and the
  // closed screen are then tried one at a time, with the valid values restored in between.
  job.step = 64;  // at the sequence's end
  EXPECT_EQ(stepscr_spread_target(job, &ctx, &step, &win, &pad, &slices), 0);
  job.step = 3;
  w.step_ticks(3840);  // the zoom's bar overview
  EXPECT_EQ(stepscr_spread_target(job, &ctx, &step, &win, &pad, &slices), 0);
  w.step_ticks(240);
  w.step_edit_shown = false;
  EXPECT_EQ(stepscr_spread_target(job, &ctx, &step, &win, &pad, &slices), 0);
}

TEST(StepContext, ClearingACellDeletesEightOfTenStackedNotes) {
  world::world w;
  for (int i = 0; i < 10; i++) w.add(test_note(480, 37));
  w.add(test_note(480, 36));
  step_edit_ctx ctx;
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  // One call deletes at most eight notes of a cell, so two of the ten are left for another call.
  EXPECT_EQ(stepscr_clear_cell_notes(ctx, 2, 1, 37, 240), 8);
  EXPECT_EQ(w.list().note_ticks(37).size(), 2u);
  EXPECT_EQ(w.list().note_ticks(36).size(), 1u) << "another pad's note stays";

  // The selection is checked before anything is deleted, so a wrong one costs no note; the count
  // of 2 must not change.
  w.select_wrong = true;  // the stock selects another event: nothing is deleted
  EXPECT_EQ(stepscr_clear_cell_notes(ctx, 2, 1, 37, 240), 0);
  EXPECT_EQ(w.list().note_ticks(37).size(), 2u);
  w.select_wrong = false;
  w.add(test_note(130, 37));  // in step 1's window, but not at its start: the stock deletes what lies there
  EXPECT_EQ(stepscr_clear_cell_notes(ctx, 1, 1, 37, 240), 0);
}

// The notes move with the automation of their pads that lies under them.
TEST(StepContext, NudgeMovesNotesWithTheirPerNoteAutomation) {
  world::world w;
  test_event a = test_note(0, 36, 240), b = test_note(480, 37, 240);
  w.add(a);
  w.add(b);
  w.add(test_point(120, 518, 36));  // under a: moves
  w.add(test_point(240, 518, 36));  // at a's end: moves
  w.add(test_point(300, 518, 36));  // after a: stays
  w.add(test_point(480, 7, 37));    // not a per-pad parameter
  test_event anchor = test_point(500, 518, 37);
  anchor.b[L::ev_flag] = 1;  // an anchor stays
  w.add(anchor);
  w.add(test_point(600, 518, 37));  // under b: moves
  step_event old_r[2], new_r[2];
  memcpy(old_r[0].bytes, a.b, L::ev_size);
  memcpy(old_r[1].bytes, b.b, L::ev_size);
  test_event a2 = test_note(60, 36, 240), b2 = test_note(540, 37, 240);
  memcpy(new_r[0].bytes, a2.b, L::ev_size);
  memcpy(new_r[1].bytes, b2.b, L::ev_size);
  int points = -1;
  // The count covers notes and points together: two notes and the three points under them. Each
  // point moves by as much as its note, here 60 ticks.
  EXPECT_EQ(stepscr_nudge_events(0x100, w.list().addr(), old_r, new_r, 2, "test", &points), 5);
  EXPECT_EQ(points, 3);
  EXPECT_EQ(w.edit_name, "Nudge" NBSP "Events ");
  // The edit's result and its list of pairs must each be given back exactly once; a count of 2
  // would be a double release.
  EXPECT_EQ(w.released, 1);
  EXPECT_EQ(w.pairs_freed, 1);
  std::vector<int64_t> ticks;
  for (const test_event& r : w.list().tree()) ticks.push_back(r.tick());
  // Of the two events at 300, one is the point from 240 that moved and the other is the point that
  // was there already. 480 and 500 are the other parameter and the anchor, both left in place.
  EXPECT_EQ(ticks, (std::vector<int64_t>{60, 180, 300, 300, 480, 500, 540, 660}));
}

TEST(StepContext, NudgeTwinsStay) {
  world::world w;
  test_event a = test_note(0, 36, 240);
  w.add(a);
  w.add(a);
  step_event old_r[2], new_r[2];
  memcpy(old_r[0].bytes, a.b, L::ev_size);
  memcpy(old_r[1].bytes, a.b, L::ev_size);
  test_event moved = test_note(60, 36, 240);
  memcpy(new_r[0].bytes, moved.b, L::ev_size);
  memcpy(new_r[1].bytes, moved.b, L::ev_size);
  int points;
  // Two identical notes with identical targets count as one move: one goes to 60 and its twin
  // stays at 0, so they do not end up stacked on the new tick.
  EXPECT_EQ(stepscr_nudge_events(0x100, w.list().addr(), old_r, new_r, 2, "test", &points), 1);
  EXPECT_EQ(w.list().note_ticks(36), (std::vector<int64_t>{0, 60}));
  stepscr_fns none = w.fns;
  // Without the stock's edit function nothing can be moved, and the call must report 0 instead of
  // calling through null.
  none.edit_events = nullptr;
  stepscr_use_fns(&none);
  EXPECT_EQ(stepscr_nudge_events(0x100, w.list().addr(), old_r, new_r, 2, "test", &points), 0);
}

TEST(StepContext, UndoLabels) {
  world::world w;
  w.add_track();
  w.add_track();
  w.select_track(1);
  w.sequence.put<int32_t>(L::sequence_index, 6);
  step_edit_ctx ctx;
  ASSERT_EQ(stepscr_edit_context(&ctx), 1);
  char out[64];
  // Sequence and track are shown counting from 1: index 6 is S07 and track 1 is T02.
  EXPECT_STREQ(stepscr_undo_label(out, ctx, "Clear Steps", 0, -1), "Clear" NBSP "Steps\nS07/T02 ");
  // A track mask replaces the context's track. Bits 2, 4 and 5 are set, so the lowest gives T03
  // and the other two become "+2".
  EXPECT_STREQ(stepscr_undo_label(out, ctx, "Nudge", 0b110100, -1), "Nudge\nS07/T03+2 ");
  // Pad 0x25 is 37, that is 2 * 16 + 5: the third bank, C, and its sixth pad.
  EXPECT_STREQ(stepscr_undo_label(out, ctx, "Add Step", 0, 0x25), "Add" NBSP "Step\nS07/T02" NBSP "C06 ");
  w.select_track(0);
  w.track(0).program.put(0, uintptr_t(0));  // no drum track: number 0
  // The track is put into the context by hand, because stepscr_edit_context answers 0 for a track
  // without a drum program.
  ctx.track = w.track(0).track.at();
  EXPECT_STREQ(stepscr_undo_label(out, ctx, "Nudge", 0, -1), "Nudge" NBSP "S07/T00 ");
}

TEST(StepContext, UndoGroupOnTheHostsManager) {
  world::world w;
  fake_object<64> host;
  unsigned char record[24];
  EXPECT_EQ(stepscr_undo_open(host.at(), "Nudge ", record), 0) << "no manager";
  host.put<uintptr_t>(L::host_manager, 0x4000);
  EXPECT_EQ(stepscr_undo_open(host.at(), "Nudge ", record), 1);
  EXPECT_EQ(w.group_name, "Nudge ");
  // Looking at the last of the 24 bytes shows that the whole record was handed on to be filled.
  EXPECT_EQ(record[23], 0x5a);
}

TEST(StepContext, ClearedPopup) {
  world::world w;
  // Clearing a single note shows no popup, while clearing none does, as the last case shows.
  EXPECT_EQ(stepscr_cleared_popup(1, "T01", 0, 3840), 0);
  EXPECT_EQ(w.popup, "");
  stepscr_cleared_popup(3, "T01", 0, 3840 + 960 + 240);
  // Positions read bar.beat.sixteenth, each from 1. The end, 5040, is one bar of 3840, one beat of
  // 960 and one sixteenth of 240, hence 2.2.2.
  EXPECT_EQ(w.popup, "|Cleared 3 notes\nT01  1.1.1-2.2.2");
  // Bars follow the time signature: with 2880 ticks to the bar, 2880 is the start of bar 2 and
  // 5760 the start of bar 3.
  stepscr_st.bar_ticks = 2880;  // 3/4
  stepscr_cleared_popup(0, "S01", 2880, 5760);
  EXPECT_EQ(w.popup, "|Nothing to clear\nS01  2.1.1-3.1.1");
}

TEST(StepContext, TrackViewQuestionsStayWhileTrackViewShows) {
  world::world w;
  EXPECT_EQ(stepscr_tv_question_valid(), 0);
  // Both conditions are needed, the screen being on and Track View being the view shown; leaving
  // the view alone ends the question.
  stepscr_st.screen_on = 1;
  stepscr_st.view = 1;
  EXPECT_EQ(stepscr_tv_question_valid(), 1);
  stepscr_st.view = 0;
  EXPECT_EQ(stepscr_tv_question_valid(), 0);
}

// The same parameter id can be per-note in one build and not in the other, as 134 and 1377 are.
// The pairs 130 and 131, and 24575 and 24576, pin the edges of the accepted ranges.
TEST(StepContext, PerNoteParametersByBuild) {
  struct {
    int id, current, v130;
  } cases[] = {{130, 0, 0},   {131, 1, 1},     {133, 1, 1},     {134, 1, 0},     {136, 1, 0},  {137, 0, 0},
               {1377, 1, 0},  {1408, 1, 0},    {3368, 1, 0},    {3375, 1, 0},    {3399, 1, 1}, {2952, 1, 1},
               {8192, 1, 1},  {24575, 1, 1},   {24576, 0, 0},   {7, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(stepscr_per_note_param_in(c.id, 0), c.current) << c.id;
    EXPECT_EQ(stepscr_per_note_param_in(c.id, 1), c.v130) << c.id;
  }
  // 136 is an id on which the two columns differ, so this shows which table the call without a
  // build argument uses.
  EXPECT_EQ(stepscr_per_note_param(136), 1) << "this build is the current stock's";
}

}  // namespace
