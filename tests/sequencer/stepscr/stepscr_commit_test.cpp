// The knob gestures' jobs on a fake stock project: the Pad View commit moves, lengthens and
// re-velocities notes by what its totals add to what earlier jobs wrote; the value gesture moves
// notes to other spread rows or retunes them. Each job that changes notes is one named undo step.
#include <gtest/gtest.h>

#include "sequencer/undo.h"
#include "tests/core/log_capture.h"
#include "tests/sequencer/stepscr/stepscr_world.h"

namespace {

namespace L = stock_layout;

// Expected undo names go through the same undo_name call, so the tests pin the verb and the object
// but not how the two are joined.
std::string step_name(const char* verb, const char* object) {
  char text[64];
  undo_name(text, sizeof text, verb, object);
  return text;
}

// Fixture that counts undo groups and records their names on top of the fake project. The replaced
// functions cast world::current to this type, so the current world must be a gesture_world
// whenever a job runs.
struct gesture_world : world::world {
  fake_object<64> host;
  int groups_opened = 0, groups_closed = 0;
  // While set, edit_events returns an empty command and leaves the notes alone, which is how a
  // move that the stock side did not carry out looks to the job.
  bool nudge_fails = false;
  std::vector<std::string> names;  // undo steps, in order

  gesture_world() {
    queue_posts();
    controller.put<uintptr_t>(L::stepedit_list, list().addr());
    controller.put<uintptr_t>(L::stepedit_clip, list().addr());
    controller.put<uintptr_t>(L::stepedit_host, host.at());
    // Any nonzero value will do, since the fake group_begin ignores it. With 0 here jobs are
    // refused for want of an undo group, as the copy tests show.
    host.put<uintptr_t>(L::host_manager, 0x4000);
    stock_replace_event();
    // The lambda captures nothing, so it reaches the fixture through the current world. The
    // leading :: is needed because a plain world inside this struct names the base class, not the
    // namespace.
    fns.group_begin = [](void* record, uintptr_t, const void* name, const void*) {
      auto& w = *static_cast<gesture_world*>(::world::current);
      w.names.push_back(::world::get_string(name));
      w.groups_opened++;
      // Writes 24 bytes, so the caller's record must be at least that large.
      memset(record, 0x5a, 24);
    };
    fns.group_end = [](void*) { static_cast<gesture_world*>(::world::current)->groups_closed++; };
    // The world's own edit must be saved before the next statement replaces it. In the other order
    // world_edit would hold the wrapper, which would then call itself without end.
    world_edit = fns.edit_events;
    fns.edit_events = [](uintptr_t host, uintptr_t list, void* remove, void* add, void* pairs, const void* name,
                         const void* empty, int two) -> stock_cmd_ref {
      auto& w = *static_cast<gesture_world*>(::world::current);
      if (w.nudge_fails) return {0, 0};
      return w.world_edit(host, list, remove, add, pairs, name, empty, two);
    };
    stepscr_use_fns(&fns);
  }
  decltype(stepscr_fns::edit_events) world_edit;

  // The notes of a number: (tick, length, velocity x 127 rounded).
  struct seen {
    int64_t tick, length;
    int velocity;
    bool operator==(const seen&) const = default;
  };
  // Lists the notes in tree order, so the expected vectors must be in that order too. Velocity is
  // rounded to the nearest step: 0.5 gives 63.5 + 0.5 = 64.
  std::vector<seen> notes(int number, int i = 0) {
    std::vector<seen> out;
    for (const test_event& r : list(i).tree()) {
      if (r.b[L::ev_kind] != L::ev_kind_note || r.b[L::ev_note] != number) continue;
      int64_t length;
      float v;
      memcpy(&length, r.b + L::ev_length, 8);
      memcpy(&v, r.b + L::ev_velocity, 4);
      out.push_back({r.tick(), length, int(v * 127 + 0.5f)});
    }
    return out;
  }
  // Gives the earliest match in tree order. When there is none it returns a static event, so the
  // reference stays valid for the caller to read.
  const test_event& first(int number, int i = 0) {
    for (const test_event& r : list(i).tree())
      if (r.b[L::ev_note] == number) return r;
    static test_event none{};
    return none;
  }
};

void run(const step_job& job) {
  // A failed ASSERT returns from this helper only; the calling test goes on to its own
  // expectations.
  ASSERT_EQ(stepscr_job_post(job), 1);
  ::world::run_posted();
}

// The cursor row's gesture in the columns of `cols` on page 0 (pad row 0 plays note 36; a step
// is 240 ticks): the cell form, or held zoom pads.
step_job cursor_gesture(int count, int64_t nudge, int64_t length, int vel, uint32_t cols = 1, int cell = 1) {
  step_job j{};
  j.type = JOB_GESTURE;
  // Names the gesture, not the job. Jobs with the same number share what was already written, so
  // nudge, length and velocity are totals since the gesture began, not steps since the last job.
  j.count = count;
  j.mask = cols;
  j.from = nudge;
  j.to = length;
  // 0 leaves velocity alone, a small number is added, and 1000 + v sets v. On a note of 102, -20
  // gives 82 and 1000 + 50 gives 50.
  j.value_a = vel;
  j.value_b = cell;
  j.sel_bank = 0;
  j.step_ticks = 240;
  return j;
}

step_job selection_gesture(int count, uint32_t rows, int first, int last, int64_t nudge, int64_t length, int vel) {
  // The column mask stays 0 here; the pads come from the bits of rows and the steps from first and
  // last.
  step_job j = cursor_gesture(count, nudge, length, vel, 0);
  j.rows = int32_t(rows);
  j.first = first;
  j.last = last;
  return j;
}

using seen = gesture_world::seen;
// gtest finds this by argument lookup, so it must stay in the namespace of seen. Without it a
// failed comparison prints raw bytes.
void PrintTo(const seen& s, std::ostream* out) {
  *out << "{tick " << s.tick << ", length " << s.length << ", velocity " << s.velocity << "}";
}

}  // namespace

// The earliest note, at 120, has only 120 ticks of room, so both notes move by -120 instead of
// -240: 120 becomes 0 and 480 becomes 360. Their spacing is kept, and only the -120 counts as
// written.
TEST(StepCommit, ClampAtTickZeroMovesAllByWhatReachesIt) {
  gesture_world w;
  w.add(test_note(120, 36));
  w.add(test_note(480, 37));
  run(selection_gesture(1, 0b11, 0, 3, -240, 0, 0));
  EXPECT_EQ(w.notes(36), (std::vector<seen>{{0, 60, 102}}));
  EXPECT_EQ(w.notes(37), (std::vector<seen>{{360, 60, 102}}));
  EXPECT_EQ(w.names, std::vector<std::string>{step_name("Nudge", "S01/T01")}) << "two rows: no pad named";
  EXPECT_EQ(w.groups_closed, 1);
  EXPECT_EQ(stepscr_st.pv_commit[1].load(), -120);
  EXPECT_EQ(count_of(log_text(),
                     "stepscr: commit row 0 page 0 mask 0000 pads 0003 steps 0..3 cell: 2 notes, 2 written "
                     "(2 moved, 0 points; start -120 of -240 len +0 of +0 vel +0; written -120 +0)\n"),
            1);

  // the same totals again: nothing more to write, no undo step
  run(selection_gesture(1, 0b11, 0, 3, -240, 0, 0));
  // The job still owes -240 - -120 = -120, but the first note is now at 0, so the start is clamped
  // to +0 and no group opens.
  EXPECT_EQ(w.notes(36), (std::vector<seen>{{0, 60, 102}}));
  EXPECT_EQ(w.notes(37), (std::vector<seen>{{360, 60, 102}}));
  EXPECT_EQ(w.groups_opened, 1);
  EXPECT_EQ(count_of(log_text(), ": 2 notes, 0 written (0 moved, 0 points; start +0 of -240"), 1);
}

TEST(StepCommit, BlockedMoveStillWritesVelocity) {
  gesture_world w;
  w.add(test_note(0, 36));
  w.add(test_note(240, 36));  // column 1: not in the gesture
  // The move would land on the note at 240, which column mask 1 leaves out. The move is dropped as
  // a whole while the velocity is still set to 50, and the undo step is named for the velocity
  // alone.
  run(cursor_gesture(1, 240, 0, 1000 + 50));
  EXPECT_EQ(w.notes(36), (std::vector<seen>{{0, 60, 50}, {240, 60, 102}}));
  EXPECT_EQ(w.names, std::vector<std::string>{step_name("Velocity", "S01/T01 A01")});
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "stepscr: commit: tick 240 has note 36 -- no note moves\n"), 1);
  EXPECT_EQ(stepscr_st.pv_commit[1].load(), 0) << "nothing moved";

  // a collected note leaving the place does not block the one moving onto it
  gesture_world v;
  v.add(test_note(0, 36));
  v.add(test_note(240, 36));
  // Mask 0b11 collects both notes, so the target tick is being vacated: 0 goes to 240 and 240 goes
  // to 480.
  run(cursor_gesture(1, 240, 0, 0, 0b11));
  EXPECT_EQ(v.notes(36), (std::vector<seen>{{240, 60, 102}, {480, 60, 102}}));
}

TEST(StepCommit, VerbsNameWhatChanged) {
  // A single kind of change gives its own verb; two kinds together give Edit Steps. In the last
  // case the length would be 60 - 120 = -60 and stops at 1.
  struct {
    int64_t nudge, length;
    int vel;
    const char* verb;
    seen after;
  } cases[] = {
      {0, 120, 0, "Length", {240, 180, 102}},
      {240, 0, 1000 + 127, "Edit Steps", {480, 60, 127}},
      {-240, 0, 0, "Nudge", {0, 60, 102}},
      {0, 0, -20, "Velocity", {240, 60, 82}},
      {0, -120, 1000 + 64, "Edit Steps", {240, 1, 64}},  // never shorter than 1 tick
  };
  for (const auto& c : cases) {
    // The cases all use gesture number 3 and expect their totals written in full. That holds only
    // if nothing carries over: a leftover length of 120 would make the next case's total of 0
    // shorten its note.
    gesture_world w;
    w.add(test_note(240, 36));
    run(selection_gesture(3, 0b1, 0, 3, c.nudge, c.length, c.vel));
    EXPECT_EQ(w.notes(36), std::vector<seen>{c.after}) << c.verb;
    EXPECT_EQ(w.names, std::vector<std::string>{step_name(c.verb, "S01/T01 A01")});
  }
}

TEST(StepCommit, RefusalsChangeNothing) {
  {
    gesture_world w;
    w.add(test_note(0, 36));
    step_job j = cursor_gesture(1, 240, 60, 0);
    // A gesture made on one bank must not edit the pads of another one shown since, so the job is
    // refused and its totals stay unwritten.
    j.sel_bank = 1;
    run(j);
    EXPECT_EQ(w.notes(36), (std::vector<seen>{{0, 60, 102}}));
    EXPECT_EQ(count_of(log_text(), "stepscr: commit: gesture of bank 1, bank 0 shown -- no edit\n"), 1);
    EXPECT_EQ(stepscr_st.pv_commit[1].load(), 0);
    EXPECT_EQ(stepscr_st.pv_commit[2].load(), 0) << "nothing collected: the length is still to write";
  }
  gesture_world w;
  // One note over the limit of 512, on ticks 0 to 512, all inside steps 0 to 3. The edit is
  // refused whole; the first 512 are not moved on their own.
  for (int i = 0; i < 513; i++) w.add(test_note(i, 36));
  run(selection_gesture(1, 0b1, 0, 3, 240, 0, 0));
  EXPECT_EQ(w.notes(36).front().tick, 0);
  EXPECT_EQ(w.groups_opened, 0);
  EXPECT_EQ(count_of(log_text(), "stepscr: commit: more than 512 notes in the selection -- no edit\n"), 1);
}

// Held zoom pads: the job after a move of more than half a step looks where the notes went, and
// takes only those: the note of the next column the moved window reaches stays.
TEST(StepCommit, ZoomFormFollowsWhatEarlierJobsMoved) {
  gesture_world w;
  w.add(test_note(0, 36));
  w.add(test_note(240, 36, 60, 0.5f));
  run(cursor_gesture(7, 180, 0, 0, 1, 0));
  EXPECT_EQ(w.notes(36), (std::vector<seen>{{180, 60, 102}, {240, 60, 64}}));
  // The total is 200 and 180 is already written, so the note at 180 moves by 20. The note at 240
  // has velocity 64 before the job too, so its unchanged tick is what shows that it was not taken.
  run(cursor_gesture(7, 200, 0, 1000 + 64, 1, 0));
  EXPECT_EQ(w.notes(36), (std::vector<seen>{{200, 60, 64}, {240, 60, 64}}));
  EXPECT_EQ(w.names,
            (std::vector<std::string>{step_name("Nudge", "S01/T01 A01"), step_name("Edit Steps", "S01/T01 A01")}));
  EXPECT_EQ(stepscr_st.pv_commit[1].load(), 200);
}

TEST(StepCommit, FailedNudgeEventsKeepsTheShiftToWrite) {
  gesture_world w;
  w.add(test_note(0, 36));
  w.nudge_fails = true;
  // The length does not depend on the failed move: it grows from 60 to 180 and is recorded, while
  // the shift is recorded as 0.
  run(cursor_gesture(1, 240, 120, 0));
  EXPECT_EQ(w.notes(36), (std::vector<seen>{{0, 180, 102}})) << "in place, its length written";
  EXPECT_EQ(stepscr_st.pv_commit[1].load(), 0);
  EXPECT_EQ(stepscr_st.pv_commit[2].load(), 120);
  EXPECT_EQ(count_of(log_text(), "stepscr: commit: Nudge Events made no command (1 notes not moved)\n"), 1);
  w.nudge_fails = false;
  // Shift still owed is 240 - 0 = 240 and length owed is 120 - 120 = 0. If the failed job had
  // recorded its shift the note would stay at 0; if it had not recorded its length the note would
  // reach 300.
  run(cursor_gesture(1, 240, 120, 0));
  EXPECT_EQ(w.notes(36), (std::vector<seen>{{240, 180, 102}})) << "the whole shift, the length once";
  EXPECT_EQ(stepscr_st.pv_commit[1].load(), 240);
}

TEST(StepCommit, LastJobEndsTheGesturesPreview) {
  // Gesture 4 ends in each case. With serial 5 a newer gesture has begun and the preview belongs
  // to it, so it must survive. With the screen not shown the preview is still cleared.
  struct {
    int serial;  // the input side's gesture now
    bool ready;
    int preview_after;
  } cases[] = {{4, true, 0}, {5, true, 1}, {4, false, 0}};
  for (const auto& c : cases) {
    gesture_world w;
    // context_step_edit_active in the fake context returns this value.
    w.step_edit_shown = c.ready;
    stepscr_gc.pv_serial.store(c.serial);
    stepscr_st.gesture_preview.store(1);
    step_job j = cursor_gesture(4, 0, 0, 1000 + 1);
    // Marks the gesture's last job. In a value job the same field selects Track View instead.
    j.flag = 1;
    run(j);
    EXPECT_EQ(stepscr_st.gesture_preview.load(), c.preview_after) << c.serial << " " << c.ready;
    EXPECT_EQ(stepscr_st.pv_commit[0].load(), 4);
    EXPECT_EQ(stepscr_st.pv_commit[3].load(), c.ready ? 1 : 0);
  }
}

// ---- the value gesture ----

namespace {

// As with the commit, amount is the total of gesture number count, so a job applies only the
// difference from what that gesture has already moved.
step_job value_job(int count, int amount, uint32_t rows = 0b1) {
  step_job j{};
  j.type = JOB_VALUE;
  j.count = count;
  j.value = amount;
  j.rows = int32_t(rows);
  j.sel_bank = 0;
  j.step_ticks = 240;
  return j;
}

// Bit 0 of the variation mask says whether the note has a tune at all; without it the tune is 0.
// The byte holds tune + 120, so 118 reads as -2 and 240 as 120.
int tune(const test_event& r) {
  uint16_t mask;
  memcpy(&mask, r.b + L::ev_varmask, 2);
  return mask & 1 ? r.b[L::ev_varbytes + L::var_tune] - 120 : 0;
}

}  // namespace

TEST(StepValue, TuneStopsAt120) {
  struct {
    int from, amount, to, written;
  } cases[] = {{118, 5, 120, 2}, {120, 5, 120, 0}, {0, -24, -24, -24}, {-119, -5, -120, -1}};
  int count = 0;
  for (const auto& c : cases) {
    gesture_world w;
    w.add(test_note(0, 36).tune(c.from));
    // A new number for each case starts a new gesture, so each amount is applied from 0.
    run(value_job(++count, c.amount));
    EXPECT_EQ(tune(w.first(36)), c.to) << c.from << " by " << c.amount;
    EXPECT_EQ(w.names.size(), c.to != c.from ? 1u : 0u);
    if (c.to != c.from) {
      EXPECT_EQ(w.names[0], step_name("Tune Notes", "S01/T01 A01"));
    }
    // Reports what the note really moved, not what was asked: from 118 by 5 it is 2, and from 120
    // by 5 it is 0, with no undo step.
    EXPECT_EQ(stepscr_st.value_written.load(), c.written);
    EXPECT_EQ(stepscr_st.value_number.load(), count);
  }
  gesture_world w;
  w.add(test_note(0, 36).tune(0));
  run(value_job(++count, 3));
  run(value_job(count, 3));  // the same total again
  // Total 1 against 3 already moved gives -2, a second undo step. The repeated total before it
  // opened none, which leaves two groups for three jobs.
  run(value_job(count, 1));  // back by two
  EXPECT_EQ(tune(w.first(36)), 1);
  EXPECT_EQ(w.groups_opened, 2);
  std::string log = log_text();
  EXPECT_EQ(count_of(log, "stepscr: value tune mode 0 rows 0001: 1 of 1 notes, +3 (total +3, moved +3), 1 written\n"),
            1);
  EXPECT_EQ(count_of(log, "stepscr: value tune mode 0 rows 0001: 1 of 1 notes, -2 (total +1, moved +1), 1 written\n"),
            1);
}

// Pad 1 (note 36) with 8 slices; the rows scrolled to -1 (the unsliced note): row r holds slice
// r - 1.
TEST(StepValue, SpreadSliceRows) {
  // Moves stop at the last row: slice 6 sits in row 7, and three rows on would be row 10, but it
  // ends in row 8 as slice 7. The unsliced note in row 0 moved by 2 reaches row 2, slice 1.
  struct {
    int slice, amount, after;  // -1: no slice variation
  } cases[] = {{0, -1, -1}, {6, 3, 7}, {7, 1, 7}, {-1, 2, 1}};
  int count = 0;
  for (const auto& c : cases) {
    gesture_world w;
    std::vector<int32_t> frames;
    for (int i = 0; i < 8; i++) frames.insert(frames.end(), {i * 100, i * 100 + 100});
    w.slices(0, frames, 0, 800);
    test_event n = test_note(0, 36);
    if (c.slice >= 0) {
      n.slice(c.slice);
      n.b[L::ev_varkind] = L::var_slice;
    }
    w.add(n);
    // This note sits in row 2, outside the row mask of each case, so it is not moved and the mark
    // count stays 1.
    w.add(test_note(960, 36).slice(1));  // a slice note: slice rows
    stepscr_st.spread_on.store(1);
    stepscr_st.spread_state.store(1);
    stepscr_st.spread_scroll.store(-1);
    // Row is slice + 1, so an unsliced note, written as -1, selects bit 0.
    step_job j = value_job(++count, c.amount, 1u << (c.slice + 1));
    j.sel_bank = -1;
    run(j);
    const test_event& r = w.first(36);
    uint16_t mask;
    memcpy(&mask, r.b + L::ev_varmask, 2);
    // Both 2s - 1 and 2s read back as slice s: 13 and 14 each give 7.
    int after = mask & (1u << L::var_slice) ? (r.b[L::ev_varbytes + L::var_slice] + 1) / 2 : -1;
    EXPECT_EQ(after, c.after) << c.slice << " by " << c.amount;
    EXPECT_EQ(r.b[L::ev_varkind], c.after >= 0 ? L::var_slice : 0);
    if (c.after != c.slice) {
      EXPECT_EQ(w.names, std::vector<std::string>{step_name("Move Rows", "S01/T01 A01")});
    }
    EXPECT_EQ(stepscr_gc.marks_valid.load(), 1) << "the model marks the gesture's notes";
    ASSERT_EQ(stepscr_gc.mark_count, 1);
    EXPECT_EQ(stepscr_gc.marks[0].tick, 0);
    // Running the same total again moves nothing; with the gesture marked as committed, the job
    // only drops the marks.
    stepscr_rin.vg_committed.store(count);  // the gesture's last job follows its commit
    run(j);
    EXPECT_EQ(stepscr_gc.marks_valid.load(), 0);
    // stepscr_rin is global and outlives this world, so the number is put back before the next
    // case.
    stepscr_rin.vg_committed.store(-1);
  }
}

// Track View: the notes of the masked tracks in the range, each track's list its own.
TEST(StepValue, TrackViewTunesTheTracksInTheRange) {
  gesture_world w;
  w.add_track();
  w.add(test_note(0, 36));
  w.add(test_note(480, 40).tune(1), 1);
  w.add(test_note(960, 40), 1);  // past the range
  step_job j = value_job(5, 2, 0);
  j.flag = 1;
  // In Track View the mask bits are tracks, here the first two, and rows stays 0.
  j.mask = 0b11;
  j.from = 0;
  // The end is exclusive: the note at tick 960 keeps tune 0 while the one at 480 goes from 1 to 3.
  j.to = 960;
  run(j);
  EXPECT_EQ(tune(w.first(36)), 2);
  EXPECT_EQ(tune(*w.list(1).tree().begin()), 3);
  EXPECT_EQ(tune(*w.list(1).tree().rbegin()), 0);
  EXPECT_EQ(w.names, std::vector<std::string>{step_name("Tune Notes", "S01/T01+1")});
  EXPECT_EQ(stepscr_gc.marks_valid.load(), 0) << "no spread rows";
  EXPECT_EQ(
      count_of(log_text(), "stepscr: value tune mode 1 rows 0000: 2 of 2 notes, +2 (total +2, moved +2), 2 written\n"),
      1);
}
