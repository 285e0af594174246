// The song conversion's part table and the pad-mute points it turns into.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tracks/trkmute.h"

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
