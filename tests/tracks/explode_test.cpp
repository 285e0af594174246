// What an Explode would make: groups, memory, the plan and where each event goes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "files/loadguard.h"
#include "tracks/explode.h"

namespace {

// 128 pads playing notes 36 + pad, none grouped.
explode_pads plain_pads() {
  explode_pads p{};
  for (int i = 0; i < 128; i++) p.note[i] = (36 + i) % 128;
  return p;
}

explode_set notes_of(std::initializer_list<int> notes) {
  explode_set s{};
  for (int n : notes) s.add(n);
  return s;
}

}  // namespace

// A mute-group value converts only when it is a finite value a group can be; a linked-pad value
// likewise names a pad or none.
TEST(Explode, MuteGroupAndLinkedPadValues) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct {
    float value;
    int group;
  } groups[] = {{0, 0}, {2.0f / 32, 2}, {2.0f / 32 - 0.01f, 2}, {1.0f, 32}, {33.0f / 32, -1}, {nan, -1},
                {inf, -1}, {-inf, -1}, {1e30f, -1}, {-0.5f, -1}};
  for (auto c : groups) EXPECT_EQ(explode_mute_group(c.value), c.group) << c.value;
  struct {
    float value;
    int pad;
  } linked[] = {{0, -1}, {1.0f / 128, 0}, {9.0f / 128, 8}, {1.0f, 127}, {1.5f, -1}, {nan, -1}, {inf, -1}, {-1e30f, -1}};
  for (auto c : linked) EXPECT_EQ(explode_linked_pad(c.value), c.pad) << c.value;
}

// Memory: an unknown reading passes; the flag says whether the pad effects are what does not fit.
TEST(Explode, MemoryNeedAndStatus) {
  EXPECT_EQ(explode_need_mib(4, 3), 10 + 45 + 250);
  EXPECT_FALSE(explode_short(-1, 100, 16));
  EXPECT_TRUE(explode_short(304, 4, 3));
  EXPECT_FALSE(explode_short(305, 4, 3));
  EXPECT_EQ(explode_memory_flag(true, 4, 295, 3), 1);
  EXPECT_EQ(explode_memory_flag(true, 4, 294, 3), 0);
  EXPECT_EQ(explode_memory_flag(true, 0, 1000, 3), 0);
  EXPECT_EQ(explode_status_of(0, 3, false), kExplodeNoNotes);
  EXPECT_EQ(explode_status_of(3, 13, false), kExplodeReady);
  EXPECT_EQ(explode_status_of(3, 14, false), kExplodeTooMany);
  EXPECT_EQ(explode_status_of(3, 13, true), kExplodeNoMemory);
  EXPECT_EQ(explode_status_of(3, 14, true), kExplodeTooMany);
  EXPECT_EQ(loadguard_mib_of("MemTotal: 1 kB\nMemAvailable:    2097152 kB\n"), 2048);
  EXPECT_EQ(loadguard_mib_of("MemTotal: 1 kB\n"), -1);
  EXPECT_EQ(loadguard_mib_of("XMemAvailable: 5 kB\n"), -1);
}

// Pads 1 and 5 in group 2 and pad 9 alone: two tracks; the group's entry holds both notes and
// comes second in the plan (its highest pad is lower), so its track is made first.
TEST(Explode, PlanOfGroupsAndPads) {
  explode_pads p = plain_pads();
  p.group[0] = p.group[4] = 2;
  p.group[20] = 2;  // a pad of the group without notes joins it too
  explode_eval e = explode_evaluate(p, notes_of({36, 40, 44}));
  EXPECT_EQ(e.pad_count, 3);
  EXPECT_EQ(e.new_tracks, 2);
  EXPECT_EQ(e.groups, 1u << 1);
  explode_entry plan[kExplodeMax];
  ASSERT_EQ(explode_plan(p, e, plan), 2);
  EXPECT_EQ(plan[0].group, 2);
  EXPECT_EQ(plan[0].pad, 20);
  EXPECT_TRUE(plan[0].notes.has(36) && plan[0].notes.has(40) && plan[0].notes.has(56) && !plan[0].notes.has(44));
  EXPECT_EQ(plan[1].group, 0);
  EXPECT_EQ(plan[1].pad, 8);
  EXPECT_EQ(explode_entry_of(plan, 2, p, 4), 0);
  EXPECT_EQ(explode_entry_of(plan, 2, p, 8), 1);
  EXPECT_EQ(explode_entry_of(plan, 2, p, 9), -1);
  // seventeen pads with notes: the plan refuses the 17th entry
  explode_set many{};
  for (int n = 36; n < 53; n++) many.add(n);
  explode_eval m = explode_evaluate(plain_pads(), many);
  EXPECT_EQ(m.new_tracks, 17);
  EXPECT_EQ(explode_plan(plain_pads(), m, plan), -1);
}

// Pads whose note number is not a note never count.
TEST(Explode, PadsWithoutAValidNoteDoNotCount) {
  explode_pads p = plain_pads();
  p.note[0] = -1;
  p.note[1] = 128;
  explode_eval e = explode_evaluate(p, notes_of({36, 37, 38}));
  EXPECT_EQ(e.pad_count, 1);
}

// Notes go to the entries playing them; automation of a pad parameter follows its note, other
// automation and the stock's own types 0 and 2 go everywhere, other types nowhere.
TEST(Explode, EventPass) {
  explode_entry plan[2] = {{2, 4, notes_of({36, 40})}, {0, 8, notes_of({44})}};
  struct {
    int type, note, param;
    uint32_t to;
  } cases[] = {{kEventNote, 36, 0, 1},     {kEventNote, 44, 0, 2},    {kEventNote, 50, 0, 0},
               {kEventAutomation, 44, 1100, 2}, {kEventAutomation, 40, 8192, 1}, {kEventAutomation, 44, 7, 3},
               {kEventAutomation, 44, 24576, 3}, {0, 0, 0, 3}, {2, 0, 0, 3}, {4, 36, 0, 0}, {255, 36, 0, 0}};
  for (auto c : cases) EXPECT_EQ(explode_event_entries(plan, 2, c.type, c.note, c.param), c.to) << c.type << " " << c.param;
}

TEST(Explode, StatusTexts) {
  char lines[3][32];
  explode_counts c{kExplodeTooMany, 0, 14, 17, 3, 3, 0};
  explode_status_text(c, lines);
  EXPECT_STREQ(lines[0], "Explode: 3 new tracks,");
  EXPECT_STREQ(lines[1], "16 max (now 14).");
  EXPECT_STREQ(lines[2], "Delete old/unused tracks.");
  c = {kExplodeNoNotes, 0, 1, 17, 0, 0, 0};
  explode_status_text(c, lines);
  EXPECT_STREQ(lines[1], "in Seq B02.");
  c = {kExplodeNoMemory, 0, 1, -1, 2, 2, 1};
  explode_status_text(c, lines);
  EXPECT_STREQ(lines[1], "Resample or remove FX.");
  c.memory = 0;
  explode_status_text(c, lines);
  EXPECT_STREQ(lines[1], "Save + restart the VAZ.");
  c = {kExplodeNoList, 0, 1, -1, 0, 0, 0};
  explode_status_text(c, lines);
  EXPECT_STREQ(lines[0], "Explode: no notes");
  EXPECT_STREQ(lines[1], "in Seq ?.");
  c.status = kExplodeNotDone;
  explode_status_text(c, lines);
  EXPECT_STREQ(lines[0], "Cannot explode now.");
  EXPECT_STREQ(lines[1], "");
}
