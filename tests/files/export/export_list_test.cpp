// The sequence list: only sequences with events on a drum track, the current one selected, and
// the tempo the render plays.
#include "files/export/export_list.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/builds/layout.h"

namespace {

namespace L = stock_layout;

// Builds a project in raw byte arrays, with fields at the offsets of stock_layout, and runs the
// list walk and the tempo rule on it. put copies bytes, so a field's offset need not suit its
// type's alignment. The walk reaches sequences and event lists through two callbacks that look in
// the project world points to, so world must be set before a walk.
template <class T>
void put(unsigned char* object, size_t at, T v) {
  memcpy(object + at, &v, sizeof v);
}

// The project bytes hold the address of seqs[3], so the object has to stay where it was built: a
// copy would still point into the old one.
struct Project {
  alignas(8) unsigned char project[512] = {};
  alignas(8) unsigned char seqs[4][256] = {};
  alignas(8) unsigned char lists[4][2][128] = {};
  const char* names[4] = {"", "Verse", "", "Sequence 04"};
  uintptr_t tracks[2] = {0x100, 0x200};
  Project() {
    put(project, L::project_sequence_count, uint32_t(4));
    put(project, L::project_current_sequence, uintptr_t(seqs[3]));
    // Each slot gets values of its own, so a result tells where it came from: 3 bars and tempo 101
    // can only be slot 1.
    for (int i = 0; i < 4; i++) {
      put(seqs[i], L::sequence_index, int32_t(i));
      put(seqs[i], L::sequence_bars, int32_t(2 + i));
      put(seqs[i], L::sequence_tempo, 100.0f + float(i));
      put(seqs[i], L::sequence_name + L::string_data, uintptr_t(names[i]));
      put(seqs[i], L::sequence_name + L::string_size, uint64_t(strlen(names[i])));
    }
    put(lists[1][1], L::clip_evcount, uint64_t(3));  // slot 1: events on the second track
    put(lists[3][0], L::clip_evcount, uint64_t(1));  // slot 3: on the first; slot 2's lists are empty
  }
};
Project* world;

// Slot 0 has no sequence, which the walk must step over while still counting it in slots.
uintptr_t sequence_at(uintptr_t, int i) { return i == 0 ? 0 : uintptr_t(world->seqs[i]); }
uintptr_t event_list(uintptr_t seq, uintptr_t track, int) {
  for (int s = 0; s < 4; s++)
    if (seq == uintptr_t(world->seqs[s])) return uintptr_t(world->lists[s][track == 0x200]);
  return 0;
}
const export_list_calls kCalls{sequence_at, event_list};

}  // namespace

TEST(ExportList, SequencesWithEventsAndTheCurrentOne) {
  Project p;
  world = &p;
  export_seq_entry list[kExportMaxEntries];
  // Slots 1 and 3 have events and become rows 0 and 1. The current sequence is slot 3, hence
  // selected 1 beside current_index 3.
  export_list_found f = export_list_walk(uintptr_t(p.project), p.tracks, 2, &kCalls, list);
  ASSERT_EQ(f.count, 2);
  EXPECT_EQ(f.slots, 4);
  EXPECT_EQ(f.selected, 1) << "the current sequence's row";
  EXPECT_EQ(f.current_index, 3);
  EXPECT_EQ(list[0].index, 1);
  EXPECT_EQ(list[0].bars, 3);
  EXPECT_STREQ(list[0].name, "Verse");
  EXPECT_FLOAT_EQ(list[0].tempo, 101);
  EXPECT_EQ(list[1].index, 3);

  put(p.project, L::project_current_sequence, uintptr_t(p.seqs[2]));  // not listed: row 0
  EXPECT_EQ(export_list_walk(uintptr_t(p.project), p.tracks, 2, &kCalls, list).selected, 0);
  EXPECT_EQ(export_list_walk(0, p.tracks, 2, &kCalls, list).count, 0);
}

TEST(ExportList, TheTempoTheRenderPlays) {
  Project p;
  uintptr_t project = uintptr_t(p.project), seq = uintptr_t(p.seqs[1]);
  EXPECT_FLOAT_EQ(export_seq_tempo(project, seq), 101) << "the sequence's own";
  put(p.project, L::project_global_tempo, 90.0f);
  put(p.project, L::project_tempo_flags, uint32_t(1));
  EXPECT_FLOAT_EQ(export_seq_tempo(project, seq), 90) << "the global tempo while its flag is on";
  // A global tempo out of range gives 0 and does not fall back to the sequence's own 101.
  for (float out : {19.9f, 999.5f}) {
    put(p.project, L::project_global_tempo, out);
    EXPECT_EQ(export_seq_tempo(project, seq), 0) << out;
  }
}
