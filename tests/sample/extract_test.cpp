// Extract's pick texts, start pad and names, and the move of chop notes over real event trees.
#include "sample/extract.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "core/padroute.h"
#include "tests/event_tree.h"
#include "tests/fake_object.h"

namespace {

namespace L = stock_layout;

// One row of PickTexts. s is the first target pad counted from 0 (121 is H10: bank H starts at
// 112), or -1 when no pad is known. track is 1 for the Track mode rows and 0 for the Pad mode
// ones, and a null b3 means the button has no label.
struct status_case {
  const char* what;
  int s, n, source, track;
  std::vector<int> used;
  const char *line1, *line2, *line3, *b3;
  int lit;
};

// The rows cover each third line: all pads empty, some used, the source pad hit, and a range that
// does not fit. From H10, 121 + 20 runs past pad 127, so the button gets no label. With five used
// pads the text names three and counts the rest as +2.
TEST(ExtractStatus, PickTexts) {
  const status_case cases[] = {
      {"8 chops on empty pads", 0, 8, 20, 1, {20}, "Push the pad for chop 1.", "8 chops to A01-A08", "All pads are empty.", "Do It!", 1},
      {"20 chops from H10", 121, 20, 3, 1, {}, "Push the pad for chop 1.", "20 chops from H10:", "they do not fit.", nullptr, 0},
      {"Pad mode on the source", 5, 1, 5, 0, {5}, "Push the pad for the chop.", "Chop to A06", "That is the source pad.", nullptr, 0},
      {"Track mode over the source", 0, 8, 5, 1, {5}, "Push the pad for chop 1.", "8 chops to A01-A08", "The source pad is in it.",
       "Replace", 0},
      {"five used pads", 16, 8, 0, 1, {17, 18, 19, 20, 21}, "Push the pad for chop 1.", "8 chops to B01-B08",
       "Used: B02, B03, B04 +2", "Replace", 0},
      {"one empty pad", 4, 1, 0, 0, {}, "Push the pad for the chop.", "Chop to A05", "The pad is empty.", "Do It!", 1},
      {"unknown start", -1, 3, 0, 1, {}, "Push the pad for chop 1.", "3 chops from ?:", "they do not fit.", nullptr, 0},
  };
  for (const status_case& c : cases) {
    // Cleared for each row, so the pads marked for one case do not leak into the next.
    uint8_t in_use[128] = {};
    for (int p : c.used) in_use[p] = 1;
    extract_status st;
    extract_status_of(c.s, c.n, c.source, c.track, in_use, &st);
    EXPECT_STREQ(st.lines[0], c.line1) << c.what;
    EXPECT_STREQ(st.lines[1], c.line2) << c.what;
    EXPECT_STREQ(st.lines[2], c.line3) << c.what;
    // Null and the empty string stay different here: a null label is compared as "(none)".
    EXPECT_STREQ(st.b3 ? st.b3 : "(none)", c.b3 ? c.b3 : "(none)") << c.what;
    EXPECT_EQ(st.b3_lit, c.lit) << c.what;
  }
}

TEST(ExtractStatus, StartPadAndNames) {
  uint8_t used[128] = {};
  used[0] = used[5] = 1;
  EXPECT_EQ(extract_start_pad(1, 4, used, -1), 1) << "the first run of 4 empty pads";
  // Pads 1 to 4 are only four empty pads between the used 0 and 5, so a run of 5 must start at 6.
  EXPECT_EQ(extract_start_pad(1, 5, used, -1), 6);
  uint8_t full[128];
  memset(full, 1, sizeof full);
  full[126] = 0;
  // Only pad 126 is free, so no run of 8 exists. Starting there would end past pad 127, and the
  // start drops to 128 - 8 = 120.
  EXPECT_EQ(extract_start_pad(1, 8, full, -1), 120) << "the first empty pad, lowered to fit";
  // For a single chop in Pad mode the last argument is taken as the start when it is a real pad.
  // Both 128 and -1 lie outside 0 to 127 and give pad 0.
  EXPECT_EQ(extract_start_pad(0, 1, used, 17), 17);
  EXPECT_EQ(extract_start_pad(0, 1, used, 128), 0);
  EXPECT_EQ(extract_start_pad(0, 1, used, -1), 0);

  char out[48], name[4];
  extract_pad_name(127, name);
  EXPECT_STREQ(name, "H16");
  extract_step_object("", 0, 8, out, sizeof out);
  EXPECT_STREQ(out, "to A01-A08");
  extract_step_object("T02 ", 4, 1, out, sizeof out);
  EXPECT_STREQ(out, "to T02 A05");
  extract_done_name("", 4, 1, out, sizeof out);
  EXPECT_STREQ(out, "Pad A05");
  extract_done_name("T03 ", 0, 16, out, sizeof out);
  EXPECT_STREQ(out, "T03 Pads A01-A16");
  // A note's variation byte holds twice the chop number, so 254 is chop 127, the highest one.
  EXPECT_EQ(extract_chop_of(254), 127);
  EXPECT_EQ(extract_chop_of(1), 1) << "half rounds away from zero";
  EXPECT_EQ(extract_chop_of(2), 1);
  EXPECT_EQ(extract_chop_of(0), 0);
}

// ---- the event move over trees laid out as the stock's ----

constexpr int kPerPad = 7;  // a per-pad parameter id of the fake

// Reads an event set in place as a test_event_tree. This holds only while the sets built by the
// extract code have the same memory layout as that tree.
test_event_tree& tree_at(uintptr_t set) { return *reinterpret_cast<test_event_tree*>(set); }

// The memory of one track: the track object, its program and its event list. The world holds these
// by unique_ptr because their addresses are written into other objects and must not move when the
// vector grows.
struct track_objects {
  fake_object<128> track;
  fake_object<2048> program;
  uintptr_t pads[128] = {};
  test_list list;
  bool has_list = true;
};

// One call of the edit hook: the list it was aimed at and the sizes of its two sets, noted before
// anything is applied.
struct edit {
  uintptr_t list;
  int removed, added;
};

// A small project in memory with one sequence and one drum track to start with. The constructor
// installs hooks that work on this memory and the destructor takes them out again, so only one
// world may be alive at a time.
struct world {
  // The hooks are plain functions without captures, so they reach the live world through this
  // pointer.
  static world* current;
  // Only the address matters to the setup: it is given to padroute_use and written as the first
  // word of each program, which marks the program as a drum one.
  uintptr_t drum_vtable[2] = {0x1234, 0};
  fake_object<64> app;
  fake_object<256> project, sequence;
  // Room for 16 tracks; add_track does not check the bound.
  uintptr_t track_list[16] = {};
  std::vector<std::unique_ptr<track_objects>> tracks;
  std::vector<edit> edits;
  int fail_edit = -1;  // the edit (from 0) that makes no command

  world() {
    current = this;
    padroute_use({[](uintptr_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {},
                  uintptr_t(drum_vtable)});
    app.put(L::app_project, project.at());
    padroute_on_load(app.at(), 0, 0, 0, 0, 0, 0, 0);
    add_track();
    extract_stock s{};
    // Applies an edit to the real tree: remove first, then add, then refresh the count. An event
    // present in both sets therefore survives; in the other order it would be lost.
    s.edit_events = [](uintptr_t, uintptr_t list, void* remove, void* add, void*, const void*, const void*, int) {
      world& w = *current;
      int index = int(w.edits.size());
      w.edits.push_back({list, int(tree_at(uintptr_t(remove)).size()), int(tree_at(uintptr_t(add)).size())});
      // The failed call is already recorded but the tree is untouched, so a test can see both the
      // attempt and the unchanged notes.
      if (index == w.fail_edit) return extract_edit_answer{0, 0};
      test_event_tree& t = *reinterpret_cast<test_event_tree*>(list + test_list::kTree);
      for (const test_event& e : tree_at(uintptr_t(remove)))
        for (auto it = t.begin(); it != t.end(); ++it)
          if (!memcmp(it->b, e.b, sizeof e.b)) {
            // Erasing ends the scan, since the iterator is no longer valid. It also means one
            // removal record takes out one event, even if identical ones exist.
            t.erase(it);
            break;
          }
      for (const test_event& e : tree_at(uintptr_t(add))) t.insert(e);
      int64_t n = int64_t(t.size());
      memcpy(reinterpret_cast<void*>(list + L::clip_evcount), &n, sizeof n);
      return extract_edit_answer{0x100, 0};
    };
    s.string_make = [](void*, const char*) {};
    s.string_free = [](void*) {};
    s.release_ref = [](uintptr_t) {};
    s.sequence_at = [](uintptr_t, int i) { return i == 0 ? current->sequence.at() : uintptr_t(0); };
    // Gives 0 both for a track that is not in this world and for one whose has_list is false.
    s.event_list = [](uintptr_t, uintptr_t track, int) -> uintptr_t {
      for (auto& t : current->tracks)
        if (t->track.at() == track) return t->has_list ? t->list.addr() : 0;
      return 0;
    };
    s.event_copy = [](void* out, uintptr_t at) { memcpy(out, reinterpret_cast<void*>(at), L::ev_size); };
    s.evset_insert = [](void* set, const void* record) {
      test_event e;
      memcpy(e.b, record, sizeof e.b);
      tree_at(uintptr_t(set)).insert(e);
    };
    // Looks for a byte-for-byte match rather than using the tree's ordering. A hit is returned as
    // the node's address, which relies on libstdc++'s iterator, and a miss as the address of the
    // set's header, the tree's end.
    s.evset_find = [](uintptr_t set, const void* record) -> uintptr_t {
      test_event_tree& t = tree_at(set);
      for (auto it = t.begin(); it != t.end(); ++it)
        if (!memcmp(it->b, record, L::ev_size)) return uintptr_t(it._M_node);
      return set + L::evset_header;
    };
    // Frees the nodes only; the storage of the set itself belongs to the caller.
    s.evset_free = [](void* set, uintptr_t) { tree_at(uintptr_t(set)).clear(); };
    s.per_note_param = [](int id) { return id == kPerPad ? 1 : 0; };
    extract_use_stock(s);
  }
  // The hooks go before current is cleared, because they dereference it.
  ~world() {
    padroute_on_load(0, 0, 0, 0, 0, 0, 0, 0);
    extract_use_stock(extract_stock{});
    current = nullptr;
  }
  track_objects& add_track() {
    tracks.push_back(std::make_unique<track_objects>());
    track_objects& t = *tracks.back();
    t.track.put(L::track_program, t.program.at());
    t.program.put(0, uintptr_t(drum_vtable));
    // Pad p plays note 36 + p up to pad 91, which is note 127. Pads 92 to 127 get 128, one past
    // the MIDI range, so they have no playable note.
    for (int p = 0; p < 128; p++) t.program.put<int32_t>(L::program_pad_notes + 4 * size_t(p), 36 + p < 128 ? 36 + p : 128);
    track_list[tracks.size() - 1] = t.track.at();
    project.put(L::project_tracks, uintptr_t(track_list));
    // The project holds the track list as a begin and an end pointer, so the end has to be
    // rewritten after each added track.
    project.put(L::project_tracks + 8, uintptr_t(track_list + tracks.size()));
    return t;
  }
  test_list& list(int i = 0) { return tracks[size_t(i)]->list; }
  uintptr_t program(int i = 0) { return tracks[size_t(i)]->program.at(); }
  void add(const test_event& e, int i = 0) {
    list(i).add(e);
    list(i).put_count(int64_t(list(i).tree().size()));
  }
  // Moves from track 0's program to that of track dst; 0 means the same program. Without a used
  // array, no target pad counts as occupied.
  int run(int src_pad, int dst, const int16_t* map, const uint8_t* used = nullptr) {
    uint8_t none[128] = {};
    return extract_move_events(0x55, program(0), src_pad, program(dst), map, used ? used : none);
  }
};
world* world::current;

// slice is the raw variation byte, twice the chop number: a note built with slice(9) reads back as
// 18.
struct found {
  int note, slice;
  uint16_t mask;
};
std::vector<found> notes_at(test_list& l, int64_t tick) {
  std::vector<found> out;
  for (const test_event& e : l.tree())
    if (e.tick() == tick && e.b[L::ev_kind] == L::ev_kind_note)
      out.push_back({e.b[L::ev_note], e.b[L::ev_varbytes + L::var_slice], e.get<uint16_t>(L::ev_varmask)});
  return out;
}
std::vector<int> point_targets(test_list& l, int64_t tick) {
  std::vector<int> out;
  for (const test_event& e : l.tree())
    if (e.tick() == tick && e.b[L::ev_kind] == L::ev_kind_point) out.push_back(e.get<int32_t>(L::ev_target));
  return out;
}
// Chop c goes to pad first_pad + c; chops that would pass pad 127 get -1, which means not
// extracted.
void map_all(int16_t map[128], int first_pad) {
  for (int c = 0; c < 128; c++) map[c] = int16_t(first_pad + c < 128 ? first_pad + c : -1);
}

TEST(ExtractEvents, NotesAndPointsMoveOnOneList) {
  world w;
  const int src = 4, src_note = 40;
  w.add(test_note(0, src_note, 100).slice(0));
  w.add(test_note(480, src_note, 60).slice(2));
  w.add(test_note(960, src_note).slice(9));  // not extracted
  w.add(test_note(1200, src_note));          // no variation
  w.add(test_point(100, kPerPad, src_note));  // at the end tick of the first note
  w.add(test_point(101, kPerPad, src_note));  // a tick later
  w.add(test_point(50, 3, src_note));         // not per-pad
  w.add(test_param(60, 2, kPerPad, src_note, 0.5f, 1));  // flagged
  int16_t map[128];
  for (int c = 0; c < 128; c++) map[c] = -1;
  map[0] = 0, map[2] = 2;
  EXPECT_EQ(w.run(src, 0, map), 0);
  ASSERT_EQ(w.edits.size(), 1u) << "moved notes on their own list: one edit with both sets";
  // The notes at 0 and 480 and the point at 100, which still counts as inside the first note (0 +
  // 100). The point at 101, the one with parameter 3 and the flagged event stay.
  EXPECT_EQ(w.edits[0].removed, 3);
  EXPECT_EQ(w.edits[0].added, 3);
  auto n0 = notes_at(w.list(), 0);
  ASSERT_EQ(n0.size(), 1u);
  EXPECT_EQ(n0[0].note, 36);
  EXPECT_EQ(n0[0].mask, 0) << "the chop variation goes";
  EXPECT_EQ(n0[0].slice, 0);
  EXPECT_EQ(notes_at(w.list(), 480)[0].note, 38);
  EXPECT_EQ(notes_at(w.list(), 960)[0].note, src_note) << "a chop not extracted stays";
  EXPECT_EQ(notes_at(w.list(), 960)[0].slice, 18);
  EXPECT_EQ(notes_at(w.list(), 1200)[0].note, src_note);
  EXPECT_EQ(point_targets(w.list(), 100), std::vector<int>{36});
  EXPECT_EQ(point_targets(w.list(), 101), std::vector<int>{src_note});
  EXPECT_EQ(w.list().tree().size(), 8u);
}

// The source pad inside the range (Replace): its chop comes back to it, and the per-pad point
// inside the note, whose copy is itself, is not lost by the edit that removes the original.
TEST(ExtractEvents, AChopOntoTheSourcePadKeepsItsPoints) {
  world w;
  const int src = 4, src_note = 40;
  w.add(test_note(0, src_note, 100).slice(0));
  w.add(test_point(50, kPerPad, src_note));
  int16_t map[128];
  for (int c = 0; c < 128; c++) map[c] = -1;
  // Pad 4 plays note 40, so the moved note keeps its pitch and loses only its variation.
  map[0] = src;
  EXPECT_EQ(w.run(src, 0, map), 0);
  ASSERT_EQ(notes_at(w.list(), 0).size(), 1u);
  EXPECT_EQ(notes_at(w.list(), 0)[0].note, src_note);
  EXPECT_EQ(point_targets(w.list(), 50), std::vector<int>{src_note});
}

TEST(ExtractEvents, TopChopEarlierNoteWinsAndKeptOnTarget) {
  world w;
  const int src_note = 36;  // pad 0
  w.add(test_note(0, src_note, 200).slice(127));  // variation 254
  w.add(test_note(100, src_note, 200).slice(1));
  w.add(test_point(150, kPerPad, src_note));  // inside both: goes with the earlier-moved note
  int16_t map[128];
  for (int c = 0; c < 128; c++) map[c] = -1;
  map[127] = 10, map[1] = 11;
  // the copy of the second note is already on the target
  test_event twin = test_note(100, 47, 200).slice(1);
  // A moved note has its variation cleared, so the twin must have the same bytes zeroed to be
  // identical to the copy.
  twin.put(L::ev_varmask, uint16_t(0)).put(L::ev_varbytes + L::var_slice, uint8_t(0));
  w.add(twin);
  EXPECT_EQ(w.run(0, 0, map), 0);
  EXPECT_EQ(notes_at(w.list(), 0)[0].note, 46) << "254 selects chop 127";
  EXPECT_EQ(notes_at(w.list(), 100).size(), 1u) << "an identical event is not added twice";
  EXPECT_EQ(point_targets(w.list(), 150), std::vector<int>{46});
}

// With two programs the source and target lists differ, so the move takes two edits. Chops 0 and 1
// arrive as notes 36 and 37 on the new track, while the source list keeps its own note 37 although
// pad 1 is marked used.
TEST(ExtractEvents, NewTrackAddsFirstThenRemoves) {
  world w;
  w.add_track();
  w.add(test_note(0, 36).slice(0));
  w.add(test_note(240, 36).slice(1));
  w.add(test_note(480, 37));  // another pad's note stays
  int16_t map[128];
  map_all(map, 0);
  uint8_t used[128] = {};
  used[1] = 1;  // never removed on another program
  EXPECT_EQ(w.run(0, 1, map, used), 0);
  ASSERT_EQ(w.edits.size(), 2u);
  EXPECT_EQ(w.edits[0].list, w.list(1).addr()) << "the add comes first";
  EXPECT_EQ(w.edits[1].list, w.list(0).addr());
  EXPECT_EQ(w.list(0).tree().size(), 1u);
  EXPECT_EQ(w.list(1).note_ticks(36), (std::vector<int64_t>{0}));
  EXPECT_EQ(w.list(1).note_ticks(37), (std::vector<int64_t>{240}));
}

// The add goes first so that a failure costs nothing: the notes are still on the source track.
TEST(ExtractEvents, FailedAddLeavesTheNotes) {
  world w;
  w.add_track();
  w.add(test_note(0, 36).slice(0));
  int16_t map[128];
  map_all(map, 0);
  w.fail_edit = 0;
  EXPECT_EQ(w.run(0, 1, map), 1) << "a failed edit is reported";
  EXPECT_EQ(w.edits.size(), 1u) << "no removal after a failed add";
  EXPECT_EQ(w.list(0).tree().size(), 1u);
}

// A missing target list is not reported as a failure: the result is 0 and no edit is tried.
TEST(ExtractEvents, NewTrackWithoutListKeepsNotes) {
  world w;
  w.add_track().has_list = false;
  w.add(test_note(0, 36).slice(0));
  int16_t map[128];
  map_all(map, 0);
  EXPECT_EQ(w.run(0, 1, map), 0);
  EXPECT_TRUE(w.edits.empty());
  EXPECT_EQ(w.list(0).tree().size(), 1u);
}

TEST(ExtractEvents, OverwrittenPadsLoseTheirEvents) {
  world w;
  const int src_note = 36 + 20;
  w.add(test_note(0, src_note).slice(0));
  w.add(test_note(0, 36 + 1));               // pad 1, overwritten
  w.add(test_point(10, kPerPad, 36 + 1));    // its per-pad point
  w.add(test_point(20, 3, 36 + 1));          // not per-pad: stays
  w.add(test_note(30, src_note));            // the source pad's own note stays
  w.add(test_note(40, 36 + 2));              // pad 2 was empty before
  int16_t map[128];
  for (int c = 0; c < 128; c++) map[c] = -1;
  map[0] = 1;
  uint8_t used[128] = {};
  used[1] = used[20] = 1;
  EXPECT_EQ(w.run(20, 0, map, used), 0);
  EXPECT_EQ(notes_at(w.list(), 0).size(), 1u);
  EXPECT_EQ(notes_at(w.list(), 0)[0].note, 37) << "the moved note, the old one gone";
  EXPECT_EQ(notes_at(w.list(), 0)[0].mask, 0);
  EXPECT_TRUE(point_targets(w.list(), 10).empty());
  // Six events less three (the chop's original note, pad 1's old note and its per-pad point) plus
  // the moved note.
  EXPECT_EQ(w.list().tree().size(), 4u);
  EXPECT_EQ(notes_at(w.list(), 30)[0].note, src_note);
}

// The stray program belongs to no track of the project, so there is no source list to take notes
// from, and the call returns 0 without an edit.
TEST(ExtractEvents, NoTrackMovesNothing) {
  world w;
  fake_object<2048> stray;
  int16_t map[128];
  map_all(map, 0);
  uint8_t none[128] = {};
  w.add(test_note(0, 36).slice(0));
  EXPECT_EQ(extract_move_events(0x55, stray.at(), 0, w.program(0), map, none), 0);
  EXPECT_TRUE(w.edits.empty());
}

}  // namespace
