// The event-list walk over a real libstdc++ multiset laid out as the stand-in lays its lists, and
// over hand-made broken trees: cycles, counts that lie, null and unreadable links, deep chains.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sequencer/stepscr/stepscr.h"
#include "tests/event_tree.h"

namespace {

namespace L = stock_layout;

std::vector<int64_t> walked_ticks(uintptr_t list, std::vector<int>* notes = nullptr) {
  std::vector<int64_t> ticks;
  step_walk w = stepscr_walk(list);
  for (uintptr_t at; (at = stepscr_walk_next(&w)) != 0;) {
    ticks.push_back(*reinterpret_cast<const int64_t*>(at + L::ev_tick));
    if (notes) notes->push_back(*reinterpret_cast<const uint8_t*>(at + L::ev_note));
  }
  return ticks;
}

// A node as libstdc++ lays it: colour, parent, left, right, then the record.
struct node {
  uint32_t colour = 0, pad = 0;
  uintptr_t parent = 0, left = 0, right = 0;
  test_event value;
  uintptr_t at() const { return reinterpret_cast<uintptr_t>(this); }
};
static_assert(offsetof(node, parent) == L::rb_parent && offsetof(node, right) == L::rb_right &&
              offsetof(node, value) == L::rb_value);

// A clip whose tree header, links and count are set by hand.
struct hand_clip {
  alignas(8) unsigned char bytes[L::clip_evcount + 8] = {};
  uintptr_t addr() { return reinterpret_cast<uintptr_t>(bytes); }
  uintptr_t header() { return addr() + L::clip_evheader; }
};
struct hand_tree {
  hand_clip list;
  std::vector<node> nodes;
  explicit hand_tree(int n) : nodes(size_t(n)) {
    for (int i = 0; i < n; i++) nodes[size_t(i)].value = test_note(i * 10, i);
  }
  uintptr_t at(int i) { return i < 0 ? list.header() : nodes[size_t(i)].at(); }
  void header(uintptr_t root, uintptr_t leftmost, uintptr_t rightmost, int64_t count) {
    auto* h = reinterpret_cast<uintptr_t*>(list.header());
    h[L::rb_parent / 8] = root, h[L::rb_left / 8] = leftmost, h[L::rb_right / 8] = rightmost;
    memcpy(list.bytes + L::clip_evcount, &count, sizeof count);
  }
  // A right-leaning chain 0 -> 1 -> ... -> n-1 (each the right child of the one before).
  void chain(int64_t count) {
    for (size_t i = 0; i < nodes.size(); i++) {
      nodes[i].parent = i ? nodes[i - 1].at() : list.header();
      nodes[i].right = i + 1 < nodes.size() ? nodes[i + 1].at() : 0;
    }
    header(nodes[0].at(), nodes[0].at(), nodes.back().at(), count);
  }
};

// Equal ticks stack in the order they came; the walk visits the tree in tick order and its last
// successor is the header, as libstdc++'s increment gives it.
}  // namespace

TEST(StepList, WalksARealTreeInTickOrder) {
  test_list list;
  const int64_t ticks[] = {960, 0, 480, 480, 3840, 0, 480, 240};
  for (int i = 0; i < 8; i++) list.add(test_note(ticks[i], 36 + i));
  ASSERT_EQ(reinterpret_cast<uintptr_t>(list.tree().end()._M_node), list.header()) << "header at clip_evheader";
  std::vector<int> notes;
  EXPECT_EQ(walked_ticks(list.addr(), &notes), (std::vector<int64_t>{0, 0, 240, 480, 480, 480, 960, 3840}));
  EXPECT_EQ(notes, (std::vector<int>{37, 41, 43, 38, 39, 42, 36, 40})) << "stacked ticks keep their order";

  uintptr_t last = reinterpret_cast<uintptr_t>(std::prev(list.tree().end())._M_node);
  EXPECT_EQ(stepscr_list_next(last), list.header());
  test_list one;
  one.add(test_note(5, 1));
  EXPECT_EQ(stepscr_list_next(reinterpret_cast<uintptr_t>(one.tree().begin()._M_node)), one.header());
}

TEST(StepList, EmptyAndMissingListsWalkNothing) {
  test_list empty;
  EXPECT_TRUE(walked_ticks(empty.addr()).empty());
  EXPECT_TRUE(walked_ticks(0).empty());
  EXPECT_EQ(stepscr_walk_next(nullptr), 0u);
  EXPECT_EQ(stepscr_list_next(0), 0u);
  EXPECT_EQ(stepscr_list_next(0x10), 0u) << "an address the safe reads refuse";
}

namespace {

// Three nodes: 1 the root, 0 its left child, 2 its right child.
void triangle(hand_tree& t, int64_t count) {
  t.nodes[1].parent = t.list.header();
  t.nodes[1].left = t.at(0), t.nodes[1].right = t.at(2);
  t.nodes[0].parent = t.nodes[2].parent = t.at(1);
  t.header(t.at(1), t.at(0), t.at(2), count);
}

}  // namespace

// The walk stops after the count, at a null or unreadable link or back at the header.
TEST(StepList, BrokenTreesEndTheWalk) {
  struct {
    const char* what;
    int64_t count;
    int cut;          // node whose link is spoiled, -1 none
    size_t link;      // which link
    uintptr_t value;  // what it holds (1: the node itself)
    size_t expect;
  } cases[] = {
      {"count above the nodes stops at the header", 50, -1, 0, 0, 3},
      {"count below the nodes", 2, -1, 0, 0, 2},
      {"negative count", -1, -1, 0, 0, 0},
      {"null parent on the climb", 50, 0, L::rb_parent, 0, 1},
      {"unreadable parent", 50, 0, L::rb_parent, 0x20, 1},
      {"unreadable right link", 50, 1, L::rb_right, 0x30, 2},
      {"null root's parent", 50, 1, L::rb_parent, 0, 3},
      {"a right link to itself ends the walk where it comes back", 40, 2, L::rb_right, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hand_tree t(3);
    triangle(t, c.count);
    if (c.cut >= 0) *reinterpret_cast<uintptr_t*>(t.at(c.cut) + c.link) = c.value == 1 ? t.at(c.cut) : c.value;
    EXPECT_EQ(walked_ticks(t.list.addr()).size(), c.expect);
  }
  hand_tree t(3);
  triangle(t, 3);
  EXPECT_EQ(stepscr_list_next(t.at(0)), t.at(1));
  EXPECT_EQ(stepscr_list_next(t.at(2)), t.list.header());
  t.nodes[1].parent = 0;
  EXPECT_EQ(stepscr_list_next(t.at(2)), 0u) << "a climb that meets a null link gives no node";
}

TEST(StepList, ACycleThroughAParentEndsWhereItComesBack) {
  // a chain 0 -> 1 -> 2 whose first node's parent is the last: the climb from 2 comes back to 2,
  // and a count of 1000 does not keep the walk going round
  hand_tree t(3);
  t.chain(1000);
  t.nodes[0].parent = t.at(2);
  EXPECT_EQ(walked_ticks(t.list.addr()).size(), 3u);
}

TEST(StepList, DeepDescentsAndHugeCountsAreBounded) {
  // the root's right child heads a left chain 200 deep: no successor past the depth bound
  hand_tree t(202);
  t.chain(2);
  t.nodes[1].right = 0;
  for (int i = 2; i < 202; i++) {
    t.nodes[size_t(i)].parent = t.at(i - 1);
    t.nodes[size_t(i - 1)].left = t.at(i);
  }
  EXPECT_EQ(stepscr_list_next(t.at(0)), 0u);

  hand_tree big(2);
  big.chain(INT64_MAX);
  EXPECT_EQ(stepscr_walk(big.list.addr()).left, int64_t(1) << 20);
}
