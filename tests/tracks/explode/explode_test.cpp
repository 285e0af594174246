// What an Explode would make: groups, memory, the plan and where each event goes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "files/loadguard.h"
#include "tracks/explode/explode.h"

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

// The first question: what each state offers, in its texts and in the answers it takes.
TEST(ExplodeQuestions, FirstQuestion) {
  explode_question q;
  explode_first_question({kExplodeReady, 2, 3, 0, 3, 2, 0}, &q);
  EXPECT_STREQ(q.title, "TRACK 3");
  EXPECT_STREQ(q.lines[0], "Dup. Track: copy the track");
  EXPECT_STREQ(q.lines[1], "Explode: pads to new tracks");
  EXPECT_STREQ(q.b2, "Dup. Track");
  EXPECT_STREQ(q.b3, "Explode");
  EXPECT_EQ(q.flags, kAskExplode | kAskDup);
  // no notes: Explode still offered, the status below
  explode_first_question({kExplodeNoNotes, 0, 1, 0, 0, 0, 0}, &q);
  EXPECT_STREQ(q.lines[1], "No pad has notes");
  EXPECT_STREQ(q.lines[2], "in Seq A01.");
  EXPECT_EQ(q.flags, kAskExplode | kAskDup);
  // not a drum track: neither
  explode_first_question({kExplodeNotDrum, -1, 2, 0, 0, 0, 0}, &q);
  EXPECT_STREQ(q.title, "TRACK");
  EXPECT_STREQ(q.lines[0], "Dup. Track: not a drum trk");
  EXPECT_STREQ(q.b2, "");
  EXPECT_EQ(q.b3_off, 1);
  EXPECT_EQ(q.flags, 0);
  // sixteen tracks: no Dup
  explode_first_question({kExplodeTooMany, 0, 16, 0, 1, 1, 0}, &q);
  EXPECT_STREQ(q.lines[0], "Dup. Track: 16 trks max");
  EXPECT_EQ(q.flags, kAskExplode);
  explode_first_question({kExplodeNoProject, -1, 0, -1, 0, 0, 0}, &q);
  EXPECT_STREQ(q.lines[0], "");
  EXPECT_EQ(q.flags, 0);
}

TEST(ExplodeQuestions, ScopeEffectsAndDup) {
  explode_question q;
  explode_counts one{kExplodeReady, 0, 1, 0, 1, 1, 0}, three{kExplodeReady, 1, 2, 17, 4, 3, 0};
  explode_scope_question(one, 0, &q);
  EXPECT_STREQ(q.lines[0], "Seq A01: 1 pad -> T02");
  EXPECT_STREQ(q.lines[2], "T01 gets muted.");
  EXPECT_STREQ(q.b3, "Do It");
  EXPECT_EQ(q.highlight, 1);
  EXPECT_EQ(q.flags, kAskThisSeq);
  explode_scope_question(three, 0x5, &q);
  EXPECT_STREQ(q.title, "EXPLODE TRACK 2");
  EXPECT_STREQ(q.lines[0], "Seq B02: 4 pads -> T03-T05");
  EXPECT_STREQ(q.b3, "Next");
  EXPECT_EQ(q.highlight, 0);
  EXPECT_EQ(q.flags, kAskThisSeq | kAskEffects);
  explode_scope_question({kExplodeNoNotes, 0, 1, 0, 0, 0, 0}, 0, &q);
  EXPECT_STREQ(q.lines[0], "No pad has notes");
  EXPECT_EQ(q.b3_off, 1);
  EXPECT_EQ(q.flags, 0);
  explode_effects_question(three, 0x5, 2, &q);
  EXPECT_STREQ(q.title, "WARN: TRACK 2 HAS 2 FX");
  EXPECT_STREQ(q.lines[1], "Copy FX: 3 x 2 = 6 FX");
  EXPECT_STREQ(q.lines[2], "To Sub 3: 2 FX (less CPU)");
  EXPECT_STREQ(q.b3, "To Submix");
  EXPECT_EQ(q.flags, kAskCopyFx | kAskToSubmix);
  explode_effects_question(three, 0x5, -1, &q);
  EXPECT_STREQ(q.lines[2], "To Sub: no free submix");
  EXPECT_STREQ(q.b3, "");
  EXPECT_EQ(q.b3_off, 1);
  EXPECT_EQ(q.flags, kAskCopyFx);
  explode_events_question(three, &q);
  EXPECT_STREQ(q.title, "DUP. TRACK 2");
  EXPECT_STREQ(q.lines[0], "Copy T02 to T03.");
  EXPECT_STREQ(q.lines[2], "Events: Off");
  EXPECT_STREQ(q.alt_lines[2], "Events: On");
  EXPECT_EQ(q.toggle, 1);
  explode_dup_fx_question(three, 0x1, 0, &q);
  EXPECT_STREQ(q.lines[1], "Copy FX: 2 x 1 = 2 FX");
  EXPECT_STREQ(q.lines[2], "To Sub 1: 1 FX (less CPU)");
}

// A group keeps its slot; new groups take the slots in rotation, a ninth the oldest. A route
// matches on its first 16 bytes (type, index, channels), whatever follows.
TEST(ExplodeRings, SlotsAndRouteMatch) {
  explode_dup_record ring[kExplodeRing] = {};
  int rotation = 0;
  for (uintptr_t g = 1; g <= 8; g++) {
    int slot = explode_ring_slot(&ring[0].group, sizeof ring[0], g, &rotation);
    EXPECT_EQ(slot, int(g - 1));
    ring[slot].group = g;
  }
  EXPECT_EQ(explode_ring_slot(&ring[0].group, sizeof ring[0], 5, &rotation), 4);
  EXPECT_EQ(explode_ring_slot(&ring[0].group, sizeof ring[0], 9, &rotation), 0);
  explode_auto_record autos[kExplodeRing] = {};
  int turn = 7;
  EXPECT_EQ(explode_ring_slot(&autos[0].group, sizeof autos[0], 3, &turn), 7);
  EXPECT_EQ(turn, 0);
  explode_route a{}, b{};
  a.bytes[0] = b.bytes[0] = 1;
  a.bytes[20] = 9;  // beyond the prefix
  EXPECT_TRUE(explode_route_matches(a, b));
  b.bytes[4] = 2;  // another submix
  EXPECT_FALSE(explode_route_matches(a, b));
}
