// Automation points added to an event list and the notes found at a tick, over an event list in
// this process's memory laid out as the stock's, with a stock edit that records what it got.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/automate.h"

namespace {

namespace L = stock_layout;

struct node {
  alignas(8) unsigned char b[L::event_size];
};

struct fake_list {
  alignas(8) unsigned char b[L::list_count + 8];
  std::vector<node> nodes;
  // points (tick, param, target, value, kind) in tick order, chained
  void build(const std::vector<std::vector<double>>& points) {
    nodes.resize(points.size());
    for (size_t i = 0; i < points.size(); i++) {
      int64_t tick = int64_t(points[i][0]);
      int32_t param = int32_t(points[i][1]), target = int32_t(points[i][2]);
      float value = float(points[i][3]);
      uint32_t kind = points[i].size() > 4 ? uint32_t(points[i][4]) : 2;
      uintptr_t next = i + 1 < points.size() ? reinterpret_cast<uintptr_t>(&nodes[i + 1]) : 0;
      memcpy(nodes[i].b + L::event_next, &next, 8);
      memcpy(nodes[i].b + L::event_tick, &tick, 8);
      memcpy(nodes[i].b + L::event_kind, &kind, 4);
      memcpy(nodes[i].b + L::event_target, &target, 4);
      memcpy(nodes[i].b + L::event_value, &value, 4);
      memcpy(nodes[i].b + L::event_param, &param, 4);
    }
    uintptr_t head = nodes.empty() ? 0 : reinterpret_cast<uintptr_t>(&nodes[0]);
    memset(b, 0, sizeof b);
    memcpy(b + L::list_points, &head, 8);
    set_count(int64_t(points.size()));
  }
  void set_count(int64_t n) { memcpy(b + L::list_count, &n, 8); }
  uintptr_t addr() { return reinterpret_cast<uintptr_t>(b); }
};

// What the stock edit received: each chain as "tick:target:value" words, and its name.
std::string edit_seen, name_seen;
int edits, releases;
uintptr_t edit_answer = 0x1000;

std::string chain_text(const void* head) {
  std::string s;
  for (auto* n = static_cast<const unsigned char*>(head); n;) {
    int64_t tick;
    int32_t target;
    float value;
    memcpy(&tick, n + L::event_tick, 8);
    memcpy(&target, n + L::event_target, 4);
    memcpy(&value, n + L::event_value, 4);
    s += std::to_string(tick) + ":" + std::to_string(target) + ":" + std::to_string(int(value)) + " ";
    uintptr_t next;
    memcpy(&next, n + L::event_next, 8);
    n = reinterpret_cast<const unsigned char*>(next);
  }
  return s;
}

automate_stock fake() {
  automate_stock s{};
  s.make_event = [](void* out, int64_t tick, int param, int target, float value) {
    auto* b = static_cast<unsigned char*>(out);
    memset(b, 0, L::event_size);
    uint32_t kind = 2;
    memcpy(b + L::event_tick, &tick, 8);
    memcpy(b + L::event_kind, &kind, 4);
    memcpy(b + L::event_target, &target, 4);
    memcpy(b + L::event_value, &value, 4);
    memcpy(b + L::event_param, &param, 4);
  };
  s.edit = [](uintptr_t, uintptr_t, const void* remove, const void* add, const void*, const void* name, const void*,
              int, int) {
    edits++;
    edit_seen = "remove " + chain_text(remove) + "add " + chain_text(add);
    name_seen = *static_cast<const char* const*>(name);
    return automate_edit{edit_answer, 0x2000};
  };
  s.string_make = [](void* out, const char* text) { *static_cast<const char**>(out) = text; };
  s.string_free = [](void*) {};
  s.release_ref = [](uintptr_t) { releases++; };
  return s;
}

constexpr int kMute = 526;

}  // namespace

TEST(Automate, NotesAtATickAreOredIn) {
  fake_list list;
  list.build({{0, kMute, 36, 1}, {0, kMute, 100, 0}, {0, 518, 37, 1}, {0, kMute, 257, 1}, {0, kMute, 38, 1, 0x102},
              {5, kMute, 39, 1}});
  uint64_t set[2] = {1, 0};
  automate_notes_at(list.addr(), kMute, 0, set);
  EXPECT_EQ(set[0], uint64_t(1) | uint64_t(1) << 36 | uint64_t(1) << 38) << "anchors count, other params do not";
  EXPECT_EQ(set[1], uint64_t(1) << (100 - 64));
}

TEST(Automate, AddPointsSkipsOrReplacesExistingOnes) {
  automate_use_stock(fake(), 0x400000);
  fake_list list;
  list.build({{0, kMute, 36, 1}, {0, kMute, 37, 1}, {960, kMute, 36, 0}});
  const automation_point points[] = {
      {0, 0, 36, 0, 0},    // exists, no replace: skipped
      {0, 0, 37, 1, 0},    // exists with another value: replaced
      {960, 0, 36, 1, 0},  // exists with the same value: skipped
      {960, 1, 37, 0, 0},  // new
  };
  edits = releases = 0;
  EXPECT_EQ(automate_add_points(0x3000, list.addr(), kMute, points, 4), 2);
  EXPECT_EQ(edit_seen, "remove 0:37:1 add 0:37:0 960:37:1 ");
  EXPECT_EQ(name_seen, "Pad Mutes");
  EXPECT_EQ(releases, 1);

  // nothing new: no edit; no command: 0; refusals
  EXPECT_EQ(automate_add_points(0x3000, list.addr(), kMute, points, 1), 0);
  EXPECT_EQ(edits, 1);
  edit_answer = 0;
  EXPECT_EQ(automate_add_points(0x3000, list.addr(), kMute, points + 3, 1), 0);
  edit_answer = 0x1000;
  EXPECT_EQ(automate_add_points(0, list.addr(), kMute, points, 4), 0);
  EXPECT_EQ(automate_add_points(0x3000, 0, kMute, points, 4), 0);
  EXPECT_EQ(automate_add_points(0x3000, list.addr(), kMute, points, 0), 0);
  EXPECT_EQ(edits, 2);
}

// A list whose chain loops and whose count is broken ends the walk instead of running on.
TEST(Automate, ALoopedListIsBounded) {
  fake_list list;
  list.build({{0, kMute, 36, 1}, {0, kMute, 37, 1}});
  uintptr_t first = reinterpret_cast<uintptr_t>(&list.nodes[0]);
  memcpy(list.nodes[1].b + L::event_next, &first, 8);
  list.set_count(int64_t(1) << 40);
  uint64_t set[2] = {0, 0};
  automate_notes_at(list.addr(), kMute, 0, set);
  EXPECT_EQ(set[0], uint64_t(3) << 36);
}
