// Automation points added to an event list and the notes found at a tick, over a real ordered
// tree laid out as the stock's list, with stock sets and an edit that record what they got.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/automate.h"
#include "tests/event_tree.h"

namespace {

namespace L = stock_layout;

using record = test_event;

record make(int64_t tick, int param, int note, float value, int kind = 2, int flag = 0) {
  return test_param(tick, kind, param, note, value, flag);
}

// Each set's records by its address; what the edit received as "tick:note:value" words.
std::map<uintptr_t, std::vector<record>> sets;
std::string edit_seen, name_seen;
int edits, frees, edit_answer = 1;

std::string text(uintptr_t set) {
  std::string s;
  for (const record& r : sets[set]) {
    s += std::to_string(r.tick()) + ":" + std::to_string(r.get<int32_t>(L::ev_target)) + ":" +
         std::to_string(int(r.get<float>(L::ev_value))) + " ";
  }
  return s;
}

automate_stock fake() {
  automate_stock s{};
  s.set_init = [](void* set) {
    sets[reinterpret_cast<uintptr_t>(set)].clear();
    return set;
  };
  s.set_insert = [](uintptr_t set, uintptr_t event) { sets[set].push_back(*reinterpret_cast<const record*>(event)); };
  s.set_free = [](uintptr_t, uintptr_t) { frees++; };
  s.edit = [](uintptr_t, uintptr_t, void* remove, void* add, const char* name, int) -> uintptr_t {
    edits++;
    edit_seen = "remove " + text(reinterpret_cast<uintptr_t>(remove)) + "add " + text(reinterpret_cast<uintptr_t>(add));
    name_seen = name;
    return uintptr_t(edit_answer);
  };
  s.edit_ready = [] { return 1; };
  s.make_point = [](int64_t tick, int param, int target, float value) {
    automate_record r{};
    memcpy(r.bytes, make(tick, param, target, value).b, sizeof r.bytes);
    return r;
  };
  return s;
}

constexpr int kMute = 526;

}  // namespace

// Points of the parameter exactly at the tick count (an anchor too); notes, other kinds, other
// parameters and targets that are no pad's note do not.
TEST(Automate, NotesAtATickAreOredIn) {
  test_list list;
  for (const record& r : {make(0, kMute, 36, 1), make(0, kMute, 100, 0), make(0, 518, 37, 1), test_note(0, 38),
                          make(5, kMute, 39, 1), make(0, kMute, 40, 1), make(0, kMute, 41, 1, 2, 1),
                          make(0, kMute, 42, 1, 1), make(0, kMute, 257, 1), make(-5, kMute, 43, 1)})
    list.add(r);
  uint64_t set[2] = {1, 0};
  automate_notes_at(list.addr(), kMute, 0, set);
  EXPECT_EQ(set[0], uint64_t(1) | uint64_t(1) << 36 | uint64_t(1) << 40 | uint64_t(1) << 41);
  EXPECT_EQ(set[1], uint64_t(1) << (100 - 64));
}

TEST(Automate, AddPointsSkipsOrReplacesExistingOnes) {
  automate_use_stock(fake(), 0x400000);
  test_list list;
  list.add(make(0, kMute, 36, 1)).add(make(0, kMute, 37, 1)).add(make(960, kMute, 36, 0));
  const automation_point points[] = {
      {0, 0, 36, 0, 0},    // exists, no replace: skipped
      {0, 0, 37, 1, 0},    // exists with another value: replaced
      {960, 0, 36, 1, 0},  // exists with the same value: skipped
      {960, 1, 37, 0, 0},  // new
  };
  edits = frees = 0;
  EXPECT_EQ(automate_add_points(0x3000, list.addr(), kMute, points, 4), 2);
  EXPECT_EQ(edit_seen, "remove 0:37:1 add 0:37:0 960:37:1 ");
  EXPECT_EQ(name_seen, "Pad Mutes");
  EXPECT_EQ(frees, 2) << "both sets go back to the stock";

  // points in any order; another parameter's point at the same place is no match
  test_list other;
  other.add(make(960, 518, 37, 1)).add(make(1920, kMute, 38, 1)).add(make(1920, kMute, 39, 1));
  const automation_point unordered[] = {{1920, 0, 39, 1, 0}, {960, 1, 37, 0, 0}, {1920, 1, 38, 0, 0}};
  EXPECT_EQ(automate_add_points(0x3000, other.addr(), kMute, unordered, 3), 2);
  EXPECT_EQ(edit_seen, "remove 1920:39:1 add 1920:39:0 960:37:1 ");
  edits = 0;

  // nothing new: no edit; no command: 0; refusals
  EXPECT_EQ(automate_add_points(0x3000, list.addr(), kMute, points, 1), 0);
  EXPECT_EQ(edits, 0);
  edit_answer = 0;
  EXPECT_EQ(automate_add_points(0x3000, list.addr(), kMute, points + 3, 1), 0);
  edit_answer = 1;
  EXPECT_EQ(automate_add_points(0, list.addr(), kMute, points, 4), 0);
  EXPECT_EQ(automate_add_points(0x3000, 0, kMute, points, 4), 0);
  EXPECT_EQ(automate_add_points(0x3000, list.addr(), kMute, points, 0), 0);
  EXPECT_EQ(edits, 1);
  const automation_point program = {0, 1, 257, 0, 0};
  EXPECT_EQ(automate_add_points(0x3000, list.addr(), kMute, &program, 1), 1) << "the target as given";
  EXPECT_EQ(edit_seen, "remove add 0:257:1 ");
}

// The new points are whole 56-byte automation points: kind 2, no flag, their tick, target,
// parameter and value, every other byte 0.
TEST(Automate, AddedPointsAreWholeRecords) {
  automate_use_stock(fake(), 0x400000);
  sets.clear();
  test_list list;
  const automation_point p = {1920, 0.5f, 44, 0, 0};
  ASSERT_EQ(automate_add_points(0x3000, list.addr(), kMute, &p, 1), 1);
  uintptr_t add = 0;
  for (auto& [set, records] : sets)
    if (records.size() == 1) add = set;
  ASSERT_NE(add, 0u);
  record want = make(1920, kMute, 44, 0.5f);
  EXPECT_EQ(memcmp(sets[add][0].b, want.b, L::ev_size), 0);
}

// A list whose count is negative or whose first link cannot be read is empty.
TEST(Automate, ABrokenListReadsAsEmpty) {
  test_list list;
  list.add(make(0, kMute, 36, 1)).add(make(0, kMute, 37, 1));
  uint64_t set[2] = {0, 0};
  list.put_count(-2);
  automate_notes_at(list.addr(), kMute, 0, set);
  EXPECT_EQ(set[0], 0u);
  list.put_count(2);
  uintptr_t* leftmost = reinterpret_cast<uintptr_t*>(list.header() + L::rb_left);
  uintptr_t kept = *leftmost;
  *leftmost = 0x40;
  automate_notes_at(list.addr(), kMute, 0, set);
  EXPECT_EQ(set[0], 0u);
  *leftmost = kept;
  automate_notes_at(list.addr(), kMute, 0, set);
  EXPECT_EQ(set[0], uint64_t(3) << 36);
}
