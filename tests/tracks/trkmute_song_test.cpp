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

}  // namespace

TEST(SongParts, RepeatsMissingSequencesAndTheCap) {
  const parts_case cases[] = {
      {{{0, 1}, {1, 0}, {2, -5}}, {0, 1000, 3000}, 0},   // repeats below 2 play once
      {{{1, 3}}, {0, 2000, 4000}, 0},                    // three repeats, three parts
      {{{9, 4}, {0, 2}}, {0, 1000}, 0},                  // a step without its sequence adds nothing
      {{}, {}, 0},
  };
  auto table = std::make_unique<trkmute_song_table>();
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
  auto table = std::make_unique<trkmute_song_table>();
  for (int i = 0; i < 3; i++) table->start[i] = uint64_t(i) * 3840;
  int32_t notes[128];
  for (int i = 0; i < 128; i++) notes[i] = i < 2 ? 36 + i : 200;  // pads 2.. have no note
  set(table->part[1][0].muted, 0);
  set(table->part[1][2].muted, 1);
  set(table->part[1][2].muted, 5);  // no note: no point
  set(table->part[1][1].events, 36);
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
