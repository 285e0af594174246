// The song conversion's part table and the pad-mute points it turns into.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/builds/layout.h"
#include "core/padroute.h"
#include "tests/fake_object.h"
#include "tracks/trkmute/trkmute.h"

namespace {

// Sequences 0..3 exist, each 1000 ticks times its number plus one; 9 does not.
int64_t length(void*, int sequence) { return sequence >= 0 && sequence < 4 ? 1000 * (sequence + 1) : -1; }

struct parts_case {
  std::vector<trkmute_song_step> steps;
  std::vector<uint64_t> starts;
  int cut;
};

void set(uint64_t bits[2], int i) { bits[i >> 6] |= uint64_t(1) << (i & 63); }

// A table with room for `capacity` parts, freed with the test.
struct table_of {
  trkmute_song_table t{};
  explicit table_of(int capacity) { EXPECT_TRUE(trkmute_song_table_make(&t, capacity)); }
  ~table_of() { trkmute_song_table_free(&t); }
  trkmute_song_table* get() { return &t; }
  trkmute_song_table* operator->() { return &t; }
};

}  // namespace

TEST(SongParts, RepeatsMissingSequencesAndTheCap) {
  const parts_case cases[] = {
      {{{0, 1}, {1, 0}, {2, -5}}, {0, 1000, 3000}, 0},   // repeats below 2 play once
      {{{1, 3}}, {0, 2000, 4000}, 0},                    // three repeats, three parts
      {{{9, 4}, {0, 2}}, {0, 1000}, 0},                  // a step without its sequence adds nothing
      {{}, {}, 0},
  };
  table_of table(kSongParts);
  for (const parts_case& c : cases) {
    int cut = -1;
    int n = trkmute_song_parts(c.steps.data(), int(c.steps.size()), length, nullptr, table.get(), &cut);
    ASSERT_EQ(n, int(c.starts.size()));
    for (int i = 0; i < n; i++) EXPECT_EQ(table->start[i], c.starts[size_t(i)]) << i;
    EXPECT_EQ(cut, c.cut);
  }
  // 2^31 - 1 repeats stop at the cap, as does one more step after it
  trkmute_song_step many[] = {{0, 0x7fffffff}, {1, 1}};
  int cut = 0;
  EXPECT_EQ(trkmute_song_parts(many, 2, length, nullptr, table.get(), &cut), kSongParts);
  EXPECT_EQ(cut, 1);
  EXPECT_EQ(table->start[kSongParts - 1], uint64_t(kSongParts - 1) * 1000);
}

// Track 1: pad 0 muted in part 0 and pad 1 in part 2 of three; part 1 already has a point for
// pad 0's note at its tick 0. Each pad muted somewhere gets a point in every part.
TEST(SongParts, PointsForEveryPartOfEveryPadMutedSomewhere) {
  table_of table(3);
  for (int i = 0; i < 3; i++) table->start[i] = uint64_t(i) * 3840;
  int32_t notes[128];
  for (int i = 0; i < 128; i++) notes[i] = i < 2 ? 36 + i : 200;  // pads 2.. have no note
  set(trkmute_song_part(table.get(), 1, 0).muted, 0);
  set(trkmute_song_part(table.get(), 1, 2).muted, 1);
  set(trkmute_song_part(table.get(), 1, 2).muted, 5);  // no note: no point
  set(trkmute_song_part(table.get(), 1, 1).events, 36);
  std::vector<automation_point> out(3 * 128);
  ASSERT_EQ(trkmute_song_points(table.get(), 1, 3, notes, out.data()), 6);
  const automation_point want[] = {{0, 1, 36, 1, 0},    {0, 0, 37, 1, 0},    {3840, 0, 36, 0, 0},
                                   {3840, 0, 37, 1, 0}, {7680, 0, 36, 1, 0}, {7680, 1, 37, 1, 0}};
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(out[size_t(i)].tick, want[i].tick) << i;
    EXPECT_EQ(out[size_t(i)].value, want[i].value) << i;
    EXPECT_EQ(out[size_t(i)].target, want[i].target) << i;
    EXPECT_EQ(out[size_t(i)].replace, want[i].replace) << i;
  }
  EXPECT_EQ(trkmute_song_points(table.get(), 0, 3, notes, out.data()), 0) << "track 0 mutes nothing";
}

// A song of 310 parts: the table is sized to it and every part gets its pad-mute point; only
// past kSongParts is the song cut (and the conversion says so on the screen).
TEST(SongParts, EveryPartOfALongSongIsWritten) {
  trkmute_song_step steps[] = {{0, 150}, {1, 160}};
  trkmute_song_table counting{kSongParts, nullptr, nullptr, nullptr};
  int cut = -1;
  ASSERT_EQ(trkmute_song_parts(steps, 2, length, nullptr, &counting, &cut), 310);
  EXPECT_EQ(cut, 0);
  table_of table(310);
  ASSERT_EQ(trkmute_song_parts(steps, 2, length, nullptr, table.get(), &cut), 310);
  EXPECT_EQ(table->start[309], 150u * 1000 + 159u * 2000);
  set(trkmute_song_part(table.get(), 15, 305).muted, 0);
  int32_t notes[128];
  for (int i = 0; i < 128; i++) notes[i] = 36 + i % 92;
  std::vector<automation_point> out(310);
  ASSERT_EQ(trkmute_song_points(table.get(), 15, 310, notes, out.data()), 310);
  for (int i = 0; i < 310; i++) EXPECT_EQ(out[size_t(i)].value, i == 305 ? 1.0f : 0.0f) << i;
  EXPECT_EQ(out[305].tick, int64_t(table->start[305]));

  trkmute_song_step endless[] = {{0, 0x7fffffff}};
  EXPECT_EQ(trkmute_song_parts(endless, 1, length, nullptr, &counting, &cut), kSongParts);
  EXPECT_EQ(cut, 1);
  trkmute_song_table none{};
  EXPECT_FALSE(trkmute_song_table_make(&none, kSongParts + 1)) << "bounded";
  EXPECT_FALSE(trkmute_song_table_make(&none, 0));
}

namespace {

namespace L = stock_layout;

using mem = fake_object<256>;

}  // namespace

// The Song screen's step converts with the library's extras only for the checked parameter writer
// serving the project and its command manager: a first part with RT Swing opens the undo group.
TEST(SongConvert, TheStepTakesOnlyTheCheckedWriterOfTheProject) {
  static mem app, project, track, program, conv, setter, controller, list, manager;
  static int drum_vtable, groups, steps;
  static uintptr_t tracks[1];
  static uintptr_t writer;
  static int32_t song[2] = {0, 1};  // sequence 1, once
  tracks[0] = track.at();
  app.put(L::app_project, project.at());
  project.put(L::project_tracks, uintptr_t(tracks));
  project.put(L::project_tracks + 8, uintptr_t(tracks + 1));
  project.put(L::project_song_index, int32_t(-1));
  project.put(L::project_song + L::song_steps, uintptr_t(song));
  project.put(L::project_song + L::song_steps + 8, uintptr_t(song + 2));
  track.put(L::track_program, program.at());
  program.put(0, uintptr_t(&drum_vtable));
  list.put(L::clip_swing, int64_t(57));
  conv.put(L::songstep_project, project.at());
  conv.put(L::songstep_commands, manager.at());
  conv.put(L::songstep_writer, setter.at());
  setter.put(L::setter_controller, controller.at());
  controller.put(L::controller_commands, manager.at());
  controller.put(L::controller_project, project.at());
  padroute_use({[](uintptr_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {},
                uintptr_t(&drum_vtable)});
  padroute_on_load(app.at(), 0, 0, 0, 0, 0, 0, 0);
  static trkmute_stock mute_table{};
  mute_table.writer = [] { return writer; };
  trkmute_use_stock(mute_table, 0);
  static trkmute_song_stock s{};
  s.stock_step = [](uintptr_t) { steps++; };
  s.sequence_at = [](uintptr_t, int i) { return i == 0 ? uintptr_t(0x1000) : uintptr_t(0); };
  s.event_list = [](uintptr_t, uintptr_t, int) { return list.at(); };
  s.clip_lookup = [](trkmute_song_clip* out, uintptr_t, const trkmute_song_clip_key*) { *out = {0, 0}; };
  s.release_ref = [](uintptr_t) {};
  s.set_list_swing = [](uintptr_t, uintptr_t, int64_t, float, float) {};
  s.song_target = [](uintptr_t) { return uint64_t(1) << 32; };
  s.group_begin = [](uintptr_t m, const void*, const void*) { return groups++, trkmute_song_group{m, 0, 0}; };
  s.group_end = [](trkmute_song_group*) {};
  s.string_make = [](void*, const char*) {};
  s.string_free = [](void*) {};
  trkmute_song_use(&s);
  struct {
    const char* what;
    uintptr_t writer;
    int groups;
  } cases[] = {{"the checked writer", setter.at(), 1}, {"no checked writer", 0, 0}, {"another writer", 0x40, 0}};
  for (const auto& c : cases) {
    writer = c.writer;
    groups = steps = 0;
    trkmute_song_hook_set().step(conv.at());
    EXPECT_EQ(groups, c.groups) << c.what;
    EXPECT_EQ(steps, 1) << c.what;
  }
  padroute_on_load(0, 0, 0, 0, 0, 0, 0, 0);
  static const trkmute_stock none{};
  trkmute_use_stock(none, 0);
}
