// Track View edits over three drum tracks of a fake stock project: how far a nudge may go and
// what stops it, where a pasted track set lands, the copy's size limit; and the pad event service's
// copy and swap, whose add sets behave as the stock's (an equal record goes in once).
#include <gtest/gtest.h>

#include "tests/core/log_capture.h"
#include "tests/sequencer/stepscr/stepscr_world.h"

namespace {

namespace L = stock_layout;

constexpr int64_t kBeat = 960;  // the Track View's default step: ranges snap to it

test_event_tree& tree_at(void* set) { return *reinterpret_cast<test_event_tree*>(set); }
test_event_tree::iterator find_equal(test_event_tree& t, const void* record) {
  test_event key;
  memcpy(key.b, record, L::ev_size);
  auto [it, end] = t.equal_range(key);
  for (; it != end; ++it)
    if (!memcmp(it->b, record, L::ev_size)) return it;
  return t.end();
}

stock_cmd_ref (*pairs_edit)(uintptr_t, uintptr_t, void*, void*, void*, const void*, const void*, int);

struct tv_world : world::world {
  fake_object<64> host;
  int erases = 0;
  std::string erase_name;
  tv_world(int track_count = 3) {
    queue_posts();
    while (int(tracks.size()) < track_count) add_track();
    for (int t = 0; t < track_count; t++) note_table(t);
    controller.put<uintptr_t>(L::stepedit_list, list().addr());
    controller.put<uintptr_t>(L::stepedit_clip, list().addr());
    controller.put<uintptr_t>(L::stepedit_host, host.at());
    host.put<uintptr_t>(L::host_manager, 0x4000);
    stock_replace_event();
    fns.group_end = [](void*) {};
    // Add Event: the current program's pad note at the controller's position, in its edited list
    fns.add_event = [](uintptr_t controller, int pad, int, float velocity) {
      auto* c = reinterpret_cast<const unsigned char*>(controller);
      uintptr_t list;
      int64_t at, length;
      memcpy(&list, c + L::stepedit_list, 8);
      memcpy(&at, c + L::stepedit_position, 8);
      memcpy(&length, c + L::stepedit_note_ticks, 8);
      ::world::track_objects* t = ::world::world::track_of(::world::current->peek_current_track());
      int32_t number;
      memcpy(&number, t->program.bytes + L::program_pad_notes + 4 * size_t(pad), 4);
      reinterpret_cast<test_list*>(list)->add(test_note(at, number, length, velocity));
    };
    fns.erase_events = [](uintptr_t, uintptr_t list, const stock_filter_closure* filter,
                          const void* name) -> stock_cmd_ref {
      static_cast<tv_world*>(::world::current)->erases++;
      static_cast<tv_world*>(::world::current)->erase_name = ::world::get_string(name);
      auto& events = reinterpret_cast<test_list*>(list)->tree();
      for (auto it = events.begin(); it != events.end();)
        it = filter->invoker(filter->payload, uintptr_t(it->b)) & 1 ? events.erase(it) : std::next(it);
      return {1, 2};
    };
    fns.sequence_at = [](uintptr_t, int i) { return i == 0 ? ::world::current->sequence.at() : uintptr_t(0); };
    fns.evset_insert = [](void* set, uintptr_t event) {
      test_event_tree& t = tree_at(set);
      if (find_equal(t, reinterpret_cast<const void*>(event)) != t.end()) return;
      test_event e;
      memcpy(e.b, reinterpret_cast<const void*>(event), L::ev_size);
      t.insert(e);
    };
    fns.evset_find = [](void* set, const void* record) {
      test_event_tree& t = tree_at(set);
      auto it = find_equal(t, record);
      return it == t.end() ? uintptr_t(set) + L::evset_header : uintptr_t(it->b);
    };
    fns.evset_free = [](void* set, uintptr_t) { tree_at(set).clear(); };
    pairs_edit = fns.edit_events;
    fns.edit_events = [](uintptr_t host, uintptr_t list, void* remove, void* add, void* pairs, const void* name,
                         const void* empty, int two) -> stock_cmd_ref {
      for (const test_event& e : tree_at(add)) reinterpret_cast<test_list*>(list)->add(e);
      return pairs_edit(host, list, remove, add, pairs, name, empty, two);
    };
    stepscr_use_fns(&fns);
    controller.put<int64_t>(L::stepedit_seq_ticks, 16 * kBeat);
  }
  // note n is pad n - 36's, as the pad-to-note table the world starts with
  void note_table(int t) {
    for (int n = 0; n < 128; n++)
      track(t).program.put<int32_t>(L::program_note_table + L::notetable_pads + 4 * size_t(n), n >= 36 ? n - 36 : -1);
  }
  std::vector<int64_t> ticks(int t, int note) { return list(t).note_ticks(note); }
};

void run(const step_job& job) {
  ASSERT_EQ(stepscr_job_post(job), 1);
  ::world::run_posted();
}

step_job range_job(int type, uint32_t mask, int64_t from, int64_t to) {
  step_job j{};
  j.type = type;
  j.mask = mask;
  j.from = from;
  j.to = to;
  return j;
}
step_job nudge(uint32_t mask, int64_t from, int64_t to, int64_t amount, int gesture = 1) {
  step_job j = range_job(JOB_NUDGE_TRACKS, mask, from, to);
  j.amount = amount;
  j.count = gesture;
  return j;
}
step_job edit(uint32_t mask, int64_t amount, int velocity_code) {
  step_job j = range_job(JOB_EDIT_TRACKS, mask, 0, 4 * kBeat);
  j.amount = amount;
  j.value_a = velocity_code;
  j.count = 1;
  return j;
}
using ticks = std::vector<int64_t>;

}  // namespace

// The earliest picked note stops at tick 0, the latest at the sequence's last tick; a gesture
// writes only what its total adds to what it has written.
TEST(TrackNudge, ClampedToTheSequence) {
  constexpr int64_t kEnd = 16 * kBeat;
  struct {
    std::vector<int64_t> amounts;
    ticks want;
  } cases[] = {
      {{480}, {1440, 2400}},
      {{-5000}, {0, kBeat}},
      {{20000}, {kEnd - 1 - kBeat, kEnd - 1}},
      {{240, 480}, {1440, 2400}},
      {{-480, -5000}, {0, kBeat}},
  };
  for (auto& c : cases) {
    tv_world w;
    w.add(test_note(kBeat, 36));
    w.add(test_note(2 * kBeat, 36));
    for (int64_t a : c.amounts) run(nudge(1, 0, 4 * kBeat, a));
    EXPECT_EQ(w.ticks(0, 36), c.want) << c.amounts.back();
  }
}

// Track 0's picked notes 36 at 0 and 960, track 1's 37 at 0; outside the range, track 1 holds
// 37 at 2880 and track 0 holds 40 at 2880.
TEST(TrackNudge, BlockedByAnUnpickedNoteOfTheSameNumber) {
  struct {
    int64_t shift;
    ticks track0, track1;
    bool blocked;
  } cases[] = {
      {kBeat, {kBeat, 2 * kBeat}, {kBeat, 3 * kBeat}, false},              // onto a picked note that leaves
      {2 * kBeat, {2 * kBeat, 3 * kBeat}, {2 * kBeat, 3 * kBeat}, false},  // 40 is another number
      {3 * kBeat, {0, kBeat}, {0, 3 * kBeat}, true},  // 37 stays at 2880: nothing moves on either track
  };
  for (auto& c : cases) {
    size_t mark = log_text().size();
    tv_world w;
    w.add(test_note(0, 36));
    w.add(test_note(kBeat, 36));
    w.add(test_note(3 * kBeat, 40));
    w.add(test_note(0, 37), 1);
    w.add(test_note(3 * kBeat, 37), 1);
    run(nudge(3, 0, 2 * kBeat, c.shift));
    EXPECT_EQ(w.ticks(0, 36), c.track0) << c.shift;
    EXPECT_EQ(w.ticks(1, 37), c.track1) << c.shift;
    EXPECT_EQ(w.ticks(0, 40), ticks{3 * kBeat});
    EXPECT_EQ(count_of(log_text().substr(mark), "BLOCKED (a note is there)"), c.blocked ? 1 : 0) << c.shift;
  }
}

// Two equal notes: the stock moves one and keeps its twin back, and only the moved one's entry
// follows, so the gesture's next job finds both where they are.
TEST(TrackNudge, ATwinTheStockKeptBackStaysPickedWhereItIs) {
  tv_world w;
  w.add(test_note(0, 36));
  w.add(test_note(0, 36));
  run(nudge(1, 0, 4 * kBeat, 480));
  EXPECT_EQ(w.ticks(0, 36), (ticks{0, 480}));
  ticks picked;
  for (int i = 0; i < stepscr_gc.tv_picked_count; i++) picked.push_back(stepscr_gc.tv_picked[i].tick);
  std::sort(picked.begin(), picked.end());
  EXPECT_EQ(picked, (ticks{0, 480}));
  EXPECT_EQ(count_of(log_text(), "(total 480, written 480): 1 notes, 0 points"), 1) << log_text();
}

namespace {
void copy_then_paste(uint32_t mask, int row, int64_t at) {
  run(range_job(JOB_COPY_TRACKS, mask, 0, 4 * kBeat));
  stepscr_in.tv_paste_ready.store(1);
  step_job p = range_job(JOB_PASTE_TRACKS, 0, at, 0);
  p.row = row;
  run(p);
}
}  // namespace

// Track t holds note 36 + t at t x 960; the copy is pasted four beats later. The whole set
// lands on its own tracks wherever the cursor is; a part lands from the cursor's track down and
// what falls past the last track is dropped.
TEST(TrackPaste, WholeSetOnItsTracksPartFromTheCursor) {
  struct {
    uint32_t mask;
    int row;
    int dest[3];  // where each track's note lands, -1 nowhere
  } cases[] = {
      {7, 2, {0, 1, 2}}, {7, 0, {0, 1, 2}}, {3, 1, {1, 2, -1}}, {3, 2, {2, -1, -1}}, {6, 0, {-1, 0, 1}},
      {1, 16, {-1, -1, -1}}, {1, -1, {-1, -1, -1}},  // a cursor off the tracks lands nothing
  };
  for (auto& c : cases) {
    tv_world w;
    for (int t = 0; t < 3; t++) w.add(test_note(t * kBeat, 36 + t), t);
    copy_then_paste(c.mask, c.row, 4 * kBeat);
    for (int t = 0; t < 3; t++)
      for (int d = 0; d < 3; d++) {
        ticks want = d == t ? ticks{t * kBeat} : ticks{};
        if (c.dest[t] == d) want.push_back((4 + t) * kBeat);
        EXPECT_EQ(w.ticks(d, 36 + t), want) << "mask " << c.mask << " row " << c.row << ": track " << t << " on " << d;
      }
    EXPECT_EQ(stepscr_in.tv_paste_ready.load(), 0);
  }
}

// The current track's program plays note 38 on no pad: that note is skipped, the rest land.
TEST(TrackPaste, NotesNoPadOfTheCurrentProgramPlaysAreSkipped) {
  tv_world w;
  w.add(test_note(0, 36), 1);
  w.add(test_note(kBeat, 38), 1);
  w.pad_note(2, 90, 0);
  copy_then_paste(2, 2, 4 * kBeat);
  EXPECT_EQ(w.ticks(2, 36), ticks{4 * kBeat});
  EXPECT_TRUE(w.ticks(2, 38).empty());
  EXPECT_NE(log_text().find("stepscr: track paste mask 0004 at 3840 mode 0: 1 added, 1 skipped (had 0)"),
            std::string::npos)
      << log_text();
}

// The length never falls below 1, also on an edit of the velocity alone.
TEST(TrackEdit, LengthsStayAtLeastOne) {
  struct {
    int64_t length, amount;
    int velocity_code;
    int64_t want;
  } cases[] = {{0, 0, 1064, 1}, {-5, 0, 1064, 1}, {100, -500, 0, 1}, {100, 20, 0, 120}};
  for (auto& c : cases) {
    tv_world w;
    w.add(test_note(0, 36, c.length));
    run(edit(1, c.amount, c.velocity_code));
    ASSERT_EQ(w.list(0).tree().size(), 1u);
    EXPECT_EQ(w.list(0).tree().begin()->get<int64_t>(L::ev_length), c.want) << c.length << " by " << c.amount;
  }
}

// Without its undo group an edit of several stock commands would be as many Undo steps: it is
// refused whole. An erase or nudge of one track is one command and goes ahead.
TEST(TrackEdits, NoUndoGroupNoEdit) {
  const step_job erase = range_job(JOB_ERASE_TRACKS, 3, 0, 4 * kBeat);
  struct {
    const char* what;
    step_job job;
    int tracks;  // tracks holding notes in the range
    bool goes;
    const char* refusal;
  } cases[] = {
      {"erase", erase, 2, false, "stepscr: track erase: no undo group -- nothing\n"},
      {"erase one", erase, 1, true, nullptr},
      {"nudge", nudge(3, 0, 4 * kBeat, 240), 2, false, "stepscr: track nudge: no undo group -- nothing\n"},
      {"nudge one", nudge(3, 0, 4 * kBeat, 240), 1, true, nullptr},
      {"edit", edit(1, 30, 0), 1, false, "stepscr: track edit: no undo group -- no edit\n"},
  };
  for (auto& c : cases) {
    tv_world w;
    for (int t = 0; t < c.tracks; t++) w.add(test_note(kBeat, 36 + t, 60), t);
    w.host.put<uintptr_t>(L::host_manager, 0);
    size_t mark = log_text().size();
    run(c.job);
    bool unchanged = true;
    for (int t = 0; t < c.tracks; t++) {
      const auto& events = w.list(t).tree();
      unchanged = unchanged && events.size() == 1 && events.begin()->tick() == kBeat &&
                  events.begin()->get<int64_t>(L::ev_length) == 60;
    }
    EXPECT_EQ(unchanged, !c.goes) << c.what;
    if (c.refusal) {
      EXPECT_EQ(count_of(log_text().substr(mark), c.refusal), 1) << c.what;
    }
  }
  for (int flag : {0, 2}) {  // onto an empty range; Replace over a note
    tv_world w;
    w.add(test_note(0, 36));
    w.add(test_note(4 * kBeat, 37), 1);
    run(range_job(JOB_COPY_TRACKS, 1, 0, 4 * kBeat));
    w.host.put<uintptr_t>(L::host_manager, 0);
    stepscr_in.tv_paste_ready.store(1);
    step_job p = range_job(JOB_PASTE_TRACKS, 0, 4 * kBeat, 0);
    p.row = flag ? 1 : 2;
    p.flag = flag;
    size_t mark = log_text().size();
    run(p);
    EXPECT_EQ(w.ticks(1, 37), ticks{4 * kBeat}) << flag;
    EXPECT_TRUE(w.ticks(1, 36).empty()) << flag;
    EXPECT_TRUE(w.ticks(2, 36).empty()) << flag;
    EXPECT_EQ(count_of(log_text().substr(mark), "stepscr: track paste: no undo group -- no paste\n"), 1) << flag;
  }
}

// 8,192 notes held (over all copied tracks) is too many: no copy, nothing armed, a paste adds nothing.
TEST(TrackCopy, AtMost8191Notes) {
  struct {
    int track0, track1;
    bool copied;
  } cases[] = {{8191, 0, true}, {8192, 0, false}, {8000, 192, false}, {8191, 1, false}};
  for (auto& c : cases) {
    tv_world w;
    int counts[2] = {c.track0, c.track1};
    for (int t = 0; t < 2; t++)
      for (int i = 0; i < counts[t]; i++)
        w.add(test_note(i / 128 * 30, i % 128, 30), t);  // none snaps out of the range
    stepscr_in.tv_paste_ready.store(1);
    run(range_job(JOB_COPY_TRACKS, 3, 0, 4 * kBeat));
    EXPECT_EQ(w.popup, c.copied ? "" : "Copy|Too many notes") << c.track0 << "+" << c.track1;
    EXPECT_EQ(stepscr_in.tv_paste_ready.load(), c.copied ? 1 : 0);
    if (c.copied) continue;
    stepscr_in.tv_paste_ready.store(1);
    step_job p = range_job(JOB_PASTE_TRACKS, 0, 8 * kBeat, 0);
    run(p);
    EXPECT_EQ(w.list(0).tree().size() + w.list(1).tree().size(), size_t(c.track0 + c.track1)) << "nothing pasted";
  }
}

namespace {
uint64_t* pads_of(std::initializer_list<int> pads, uint64_t* set) {
  set[0] = set[1] = 0;
  for (int p : pads) set[p >> 6] |= uint64_t(1) << (p & 63);
  return set;
}
}  // namespace

// Pad 0 of track 0 (note 36) holds notes at 0 and 960, copied onto track 1. Pad 2 there plays
// 37 as pad 1 does, and track 1 already holds 37 at 0 as the copy would make it.
TEST(PadEventCopy, EqualEventsKeptSharedNotesWrittenOnce) {
  struct {
    std::initializer_list<int> pads;
    const char* counts;
  } cases[] = {
      // 37 is pad 1's in the note table: pad 2 alone leaves the old 37 in place, and keeps it
      {{2}, "1 dest pads: 1 added, 1 kept, 0 old erased"},
      // pads 1 and 2: the old 37 is theirs, erased; each copy goes in once for the two pads
      {{1, 2}, "2 dest pads: 2 added, 0 kept, 1 old erased"},
  };
  for (auto& c : cases) {
    size_t mark = log_text().size();
    tv_world w;
    w.add(test_note(0, 36));
    w.add(test_note(kBeat, 36));
    w.add(test_note(0, 37), 1);
    w.pad_note(2, 37, 1);
    uint64_t pads[2];
    int no_list = -1, replaced = -1;
    int found =
        stepscr_copy_pad_events(w.host.at(), w.track(0).track.at(), w.track(0).program.at(), 0, w.track(1).track.at(),
                                w.track(1).program.at(), pads_of(c.pads, pads), 1, nullptr, &no_list, &replaced);
    EXPECT_EQ(found, 2);
    EXPECT_EQ(w.ticks(1, 37), (ticks{0, kBeat})) << c.counts;
    EXPECT_EQ(w.ticks(0, 36), (ticks{0, kBeat})) << "the source keeps its notes";
    EXPECT_NE(log_text().find(c.counts, mark), std::string::npos) << log_text();
    EXPECT_EQ(no_list, 0);
    EXPECT_EQ(w.edit_name, "Copy Events");
    if (replaced) {
      EXPECT_EQ(w.erase_name, "Erase Events");
    }
  }
}

TEST(PadEventSwap, OneTrackOneEraseEachSideUnderTheOtherNote) {
  tv_world w;
  w.add(test_note(0, 36));
  w.add(test_note(kBeat, 37));
  w.add(test_note(2 * kBeat, 37));
  uintptr_t track = w.track(0).track.at(), program = w.track(0).program.at();
  EXPECT_EQ(stepscr_swap_pad_events(w.host.at(), track, program, 0, track, program, 1), 3);
  EXPECT_EQ(w.erases, 1);
  EXPECT_EQ(w.ticks(0, 36), (ticks{kBeat, 2 * kBeat}));
  EXPECT_EQ(w.ticks(0, 37), ticks{0});
  EXPECT_EQ(w.erase_name, "Erase Events");
  EXPECT_EQ(w.edit_name, "Swap Events");

  // the same track named with another program: refused, nothing touched
  EXPECT_EQ(stepscr_swap_pad_events(w.host.at(), track, program, 0, track, w.track(1).program.at(), 1), -1);
  EXPECT_EQ(w.erases, 1);
  EXPECT_EQ(w.ticks(0, 36), (ticks{kBeat, 2 * kBeat}));
}
