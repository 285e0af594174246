// Automation points added to an event list and the notes found at a tick, over an event list in
// this process's memory laid out as the stock's, with stock sets and an edit that record what
// they got.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/automate.h"

namespace {

namespace L = stock_layout;

struct record {
  alignas(8) unsigned char b[L::event_size];
};

record make(int64_t tick, int param, int note, float value, int type = 1) {
  record r{};
  r.b[L::event_type] = uint8_t(type);
  r.b[L::event_note] = uint8_t(note);
  memcpy(r.b + L::event_param, &param, 4);
  memcpy(r.b + L::event_tick, &tick, 8);
  memcpy(r.b + L::event_value, &value, 4);
  return r;
}

// A clip whose event vector (begin, end) points at `events`.
struct fake_list {
  alignas(8) unsigned char b[L::clip_events + 16] = {};
  std::vector<record> events;
  void build(const std::vector<record>& e) {
    events = e;
    uintptr_t begin = reinterpret_cast<uintptr_t>(events.data()), end = begin + events.size() * L::event_size;
    memcpy(b + L::clip_events, &begin, 8);
    memcpy(b + L::clip_events + 8, &end, 8);
  }
  uintptr_t addr() { return reinterpret_cast<uintptr_t>(b); }
};

// Each set's records by its address; what the edit received as "tick:note:value" words.
std::map<uintptr_t, std::vector<record>> sets;
std::string edit_seen, name_seen;
int edits, frees, edit_answer = 1;

std::string text(uintptr_t set) {
  std::string s;
  for (const record& r : sets[set]) {
    int64_t tick;
    float value;
    memcpy(&tick, r.b + L::event_tick, 8);
    memcpy(&value, r.b + L::event_value, 4);
    s += std::to_string(tick) + ":" + std::to_string(r.b[L::event_note]) + ":" + std::to_string(int(value)) + " ";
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
  s.edit = [](uintptr_t, uintptr_t, void* remove, void* add, const char* name, int) {
    edits++;
    edit_seen = "remove " + text(reinterpret_cast<uintptr_t>(remove)) + "add " + text(reinterpret_cast<uintptr_t>(add));
    name_seen = name;
    return edit_answer;
  };
  return s;
}

constexpr int kMute = 526;

}  // namespace

TEST(Automate, NotesAtATickAreOredIn) {
  fake_list list;
  list.build({make(0, kMute, 36, 1), make(0, kMute, 100, 0), make(0, 518, 37, 1), make(0, kMute, 38, 1, 3),
              make(5, kMute, 39, 1), make(0, kMute, 40, 1)});
  uint64_t set[2] = {1, 0};
  automate_notes_at(list.addr(), kMute, 0, set);
  EXPECT_EQ(set[0], uint64_t(1) | uint64_t(1) << 36 | uint64_t(1) << 40) << "notes and other params do not count";
  EXPECT_EQ(set[1], uint64_t(1) << (100 - 64));
}

TEST(Automate, AddPointsSkipsOrReplacesExistingOnes) {
  automate_use_stock(fake(), 0x400000);
  fake_list list;
  list.build({make(0, kMute, 36, 1), make(0, kMute, 37, 1), make(960, kMute, 36, 0)});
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

  // nothing new: no edit; no command: 0; refusals
  EXPECT_EQ(automate_add_points(0x3000, list.addr(), kMute, points, 1), 0);
  EXPECT_EQ(edits, 1);
  edit_answer = 0;
  EXPECT_EQ(automate_add_points(0x3000, list.addr(), kMute, points + 3, 1), 0);
  edit_answer = 1;
  EXPECT_EQ(automate_add_points(0, list.addr(), kMute, points, 4), 0);
  EXPECT_EQ(automate_add_points(0x3000, 0, kMute, points, 4), 0);
  EXPECT_EQ(automate_add_points(0x3000, list.addr(), kMute, points, 0), 0);
  const automation_point bad = {0, 1, 257, 0, 0};
  EXPECT_EQ(automate_add_points(0x3000, list.addr(), kMute, &bad, 1), 0) << "no pad plays note 257";
  EXPECT_EQ(edits, 2);
}

// A list whose end lies before its begin or whose size is no whole number of events is empty.
TEST(Automate, ABrokenListReadsAsEmpty) {
  fake_list list;
  list.build({make(0, kMute, 36, 1), make(0, kMute, 37, 1)});
  uintptr_t begin = reinterpret_cast<uintptr_t>(list.events.data());
  for (uintptr_t end : {begin - L::event_size, begin + L::event_size + 3}) {
    memcpy(list.b + L::clip_events + 8, &end, 8);
    uint64_t set[2] = {0, 0};
    automate_notes_at(list.addr(), kMute, 0, set);
    EXPECT_EQ(set[0], 0u);
  }
}
