// The view model's batched walk against a plain in-order walk: real trees from empty to 10,000
// nodes, hand-made shapes deeper than its stack, a loop, counts that lie, a freed node, and walks
// that start at a tick.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "sequencer/stepscr/stepscr_walk.h"
#include "tests/event_tree.h"

namespace {

namespace L = stock_layout;

struct node {
  uint32_t colour = 0, pad = 0;
  uintptr_t parent = 0, left = 0, right = 0;
  test_event value;
  uintptr_t at() const { return reinterpret_cast<uintptr_t>(this); }
};
static_assert(offsetof(node, value) == L::rb_value && sizeof(node) == kWalkNode);

struct walked {
  std::vector<int64_t> ticks;
  int failed;
};

walked fast_walk(uintptr_t header, uintptr_t count_at, int64_t from = INT64_MIN, int64_t stop = INT64_MAX) {
  static auto* w = new step_fast_walk;
  stepscr_fast_begin(w, header, count_at, from, stop);
  walked out{{}, 0};
  for (const unsigned char* r; (r = stepscr_fast_next(w));) {
    int64_t t;
    memcpy(&t, r + L::ev_tick, sizeof t);
    out.ticks.push_back(t);
    if (out.ticks.size() > 100000) break;
  }
  out.failed = w->failed;
  return out;
}

// A tree set by hand: node i holds tick 10 i; the shapes link the nodes as search trees.
struct hand_tree {
  alignas(8) unsigned char clip[L::clip_evcount + 8] = {};
  std::vector<node> nodes;
  explicit hand_tree(int n) : nodes(size_t(n)) {
    for (int i = 0; i < n; i++) nodes[size_t(i)].value = test_note(i * 10, i % 128);
  }
  uintptr_t header() { return reinterpret_cast<uintptr_t>(clip) + L::clip_evheader; }
  uintptr_t count_at() { return reinterpret_cast<uintptr_t>(clip) + L::clip_evcount; }
  uintptr_t at(int i) { return i < 0 ? 0 : nodes[size_t(i)].at(); }
  void set_count(int64_t n) { memcpy(clip + L::clip_evcount, &n, sizeof n); }
  void root(int i) {
    auto* h = reinterpret_cast<uintptr_t*>(header());
    h[L::rb_parent / 8] = at(i);
    nodes[size_t(i)].parent = header();
    set_count(int64_t(nodes.size()));
  }
  void link(int parent, int left, int right) {
    nodes[size_t(parent)].left = at(left);
    nodes[size_t(parent)].right = at(right);
    if (left >= 0) nodes[size_t(left)].parent = at(parent);
    if (right >= 0) nodes[size_t(right)].parent = at(parent);
  }
  // shapes over nodes [lo, hi): the root of each
  int right_chain(int lo, int hi) {
    for (int i = lo; i < hi; i++) link(i, -1, i + 1 < hi ? i + 1 : -1);
    return lo;
  }
  int left_chain(int lo, int hi) {
    for (int i = hi - 1; i >= lo; i--) link(i, i > lo ? i - 1 : -1, -1);
    return hi - 1;
  }
  int zigzag(int lo, int hi) {  // left child, then right child, alternately: every node a level
    if (lo >= hi) return -1;
    if (hi - lo == 1) return link(lo, -1, -1), lo;
    if ((hi - lo) % 2) {
      int r = hi - 1;
      return link(r, zigzag(lo, r), -1), r;
    }
    return link(lo, -1, zigzag(lo + 1, hi)), lo;
  }
  int balanced(int lo, int hi) {
    if (lo >= hi) return -1;
    int mid = lo + (hi - lo) / 2;
    link(mid, balanced(lo, mid), balanced(mid + 1, hi));
    return mid;
  }
  std::vector<int64_t> ticks(int from = 0) {
    std::vector<int64_t> t;
    for (int i = from; i < int(nodes.size()); i++) t.push_back(i * 10);
    return t;
  }
};

std::vector<int64_t> plain(test_list& list, int64_t from = INT64_MIN) {
  std::vector<int64_t> t;
  for (const test_event& e : list.tree())
    if (e.tick() >= from) t.push_back(e.tick());
  return t;
}

}  // namespace

// Real libstdc++ trees, notes stacked on equal ticks and erased again so the tree rebalances;
// whole walks and walks from a tick, with and without the read-ahead ending at a stop.
TEST(StepFastWalk, RealTreesWalkAsThePlainWalk) {
  std::mt19937 rng(7);
  for (int n : {0, 1, 2, 1000, 10000}) {
    SCOPED_TRACE(n);
    test_list list;
    std::vector<test_event_tree::iterator> added;
    for (int i = 0; i < n + n / 4; i++) added.push_back(list.tree().insert(test_note(int64_t(rng() % 5000) * 3, 36)));
    for (int i = 0; i < n / 4; i++) list.tree().erase(added[size_t(i) * 5]);
    list.put_count(int64_t(list.tree().size()));

    walked all = fast_walk(list.header(), list.addr() + L::clip_evcount);
    EXPECT_EQ(all.ticks, plain(list));
    EXPECT_EQ(all.failed, 0);
    for (int64_t from : {int64_t(-5), int64_t(0), int64_t(7500), int64_t(14997), int64_t(15000)}) {
      SCOPED_TRACE(from);
      EXPECT_EQ(fast_walk(list.header(), list.addr() + L::clip_evcount, from).ticks, plain(list, from));
      // past the stop the walk still goes on, reading what it did not read ahead
      EXPECT_EQ(fast_walk(list.header(), list.addr() + L::clip_evcount, from, from + 300).ticks, plain(list, from));
    }
  }
}

TEST(StepFastWalk, ShapesDeeperThanTheStack) {
  struct {
    const char* what;
    int n;
    int (hand_tree::*shape)(int, int);
  } cases[] = {
      {"a right chain", 1000, &hand_tree::right_chain},
      {"a left chain deeper than the stack", 600, &hand_tree::left_chain},
      {"a zigzag of 400 levels", 400, &hand_tree::zigzag},
      {"balanced", 3000, &hand_tree::balanced},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hand_tree t(c.n);
    t.root((t.*c.shape)(0, c.n));
    EXPECT_EQ(fast_walk(t.header(), t.count_at()).ticks, t.ticks());
    EXPECT_EQ(fast_walk(t.header(), t.count_at(), 10 * (c.n / 3)).ticks, t.ticks(c.n / 3)) << "from a tick";
  }
}

// The walk ends on every tree, sound or not: the records it gives are the plain walk's first ones.
TEST(StepFastWalk, BrokenTreesEnd) {
  {
    hand_tree t(3);  // a chain whose last right link leads back to the first node
    t.root(t.right_chain(0, 3));
    t.nodes[2].right = t.at(0);
    t.set_count(1000);
    walked w = fast_walk(t.header(), t.count_at());
    ASSERT_GE(w.ticks.size(), 3u);
    EXPECT_LT(w.ticks.size(), 20u) << "a node visited before ends the walk";
    for (size_t i = 0; i < w.ticks.size(); i++) EXPECT_EQ(w.ticks[i], int64_t(i % 3) * 10);
  }
  struct {
    const char* what;
    int64_t count;
    size_t expect;
  } counts[] = {{"a count above the nodes", 50, 7}, {"below", 4, 4}, {"negative", -3, 0}, {"huge", INT64_MAX, 7}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.what);
    hand_tree t(7);
    t.root(t.balanced(0, 7));
    t.set_count(c.count);
    std::vector<int64_t> want = t.ticks();
    want.resize(c.expect);
    EXPECT_EQ(fast_walk(t.header(), t.count_at()).ticks, want);
  }
  {
    hand_tree t(7);  // a link to the header is the end, as libstdc++'s header is
    t.root(t.balanced(0, 7));
    t.nodes[5].right = t.header();
    EXPECT_EQ(fast_walk(t.header(), t.count_at()).ticks, (std::vector<int64_t>{0, 10, 20, 30, 40, 50}));
  }
  // a node freed under the walk: its page unmapped, so it reads as absent, not as a fault
  size_t page = size_t(sysconf(_SC_PAGESIZE));
  void* p = mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(p, MAP_FAILED);
  hand_tree t(7);
  t.root(t.balanced(0, 7));
  auto* stale = new (p) node(t.nodes[4]);
  t.nodes[5].left = stale->at();
  munmap(p, page);
  walked w = fast_walk(t.header(), t.count_at());
  EXPECT_EQ(w.ticks, (std::vector<int64_t>{0, 10, 20, 30})) << "the walk ends where the freed node was";
  EXPECT_EQ(w.failed, 1);
  EXPECT_EQ(fast_walk(0, 0).ticks.size(), 0u);
  EXPECT_EQ(fast_walk(0x20, 0x28).failed, 1) << "an unreadable header";
}

// Nodes placed by hand in a mapping of their own: pages the walk keeps in one slot, nodes that
// straddle two pages, and one whose second page is gone.
TEST(StepFastWalk, NodesOnPagesTheWalkKeepsApart) {
  const size_t page = kWalkPage, span = page * kWalkPages;
  struct {
    const char* what;
    int n;
    size_t stride, first;
  } cases[] = {
      {"every node on a page of the same slot", 300, span, 0},
      {"two slots' worth of pages, a node each", 2 * kWalkPages, page, 40},
      {"nodes straddling two pages", 200, page + 24, page - 40},
      {"nodes packed ten a page", 2000, kWalkNode + 8, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t bytes = c.first + c.stride * size_t(c.n) + page;
    void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    hand_tree t(c.n);
    std::vector<node*> placed;
    for (int i = 0; i < c.n; i++)
      placed.push_back(new (static_cast<unsigned char*>(map) + c.first + c.stride * size_t(i)) node(t.nodes[size_t(i)]));
    // the hand tree's links, moved onto the placed nodes
    int root = t.balanced(0, c.n);
    auto moved = [&](uintptr_t at) -> uintptr_t {
      for (int i = 0; i < c.n; i++)
        if (at == t.at(i)) return placed[size_t(i)]->at();
      return at;
    };
    for (int i = 0; i < c.n; i++) {
      placed[size_t(i)]->left = moved(t.nodes[size_t(i)].left);
      placed[size_t(i)]->right = moved(t.nodes[size_t(i)].right);
      placed[size_t(i)]->parent = moved(t.nodes[size_t(i)].parent);
    }
    t.root(root);
    reinterpret_cast<uintptr_t*>(t.header())[L::rb_parent / 8] = placed[size_t(root)]->at();
    walked w = fast_walk(t.header(), t.count_at());
    EXPECT_EQ(w.ticks, t.ticks());
    EXPECT_EQ(w.failed, 0);
    munmap(map, bytes);
  }
  // the last node straddles into a page unmapped under the walk: the walk ends before it
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  hand_tree t(7);
  t.root(t.balanced(0, 7));
  auto* cut = new (static_cast<unsigned char*>(map) + page - 40) node(t.nodes[6]);
  t.nodes[5].right = cut->at();
  munmap(static_cast<unsigned char*>(map) + page, page);
  walked w = fast_walk(t.header(), t.count_at());
  EXPECT_EQ(w.ticks, (std::vector<int64_t>{0, 10, 20, 30, 40, 50}));
  EXPECT_EQ(w.failed, 1);
  munmap(map, page);
}

namespace {

// A walk from the first record that stops at the first tick at or after `stop`, then the rest of
// the list: every tick it gave, sorted, and what the rest answered.
struct split_walk {
  std::vector<int64_t> ticks;
  int whole;
};
split_walk walk_then_rest(uintptr_t header, uintptr_t count_at, int64_t stop) {
  static auto* w = new step_fast_walk;
  stepscr_fast_begin(w, header, count_at, INT64_MIN, stop);
  split_walk out{{}, 0};
  for (const unsigned char* r; (r = stepscr_fast_next(w));) {
    int64_t t;
    memcpy(&t, r + L::ev_tick, sizeof t);
    out.ticks.push_back(t);
    if (t >= stop) break;
  }
  out.whole = stepscr_fast_rest(
      w,
      [](const unsigned char* r, void* to) {
        int64_t t;
        memcpy(&t, r + L::ev_tick, sizeof t);
        static_cast<std::vector<int64_t>*>(to)->push_back(t);
      },
      &out.ticks);
  std::sort(out.ticks.begin(), out.ticks.end());
  return out;
}

}  // namespace

// The rest of a walk stopped part way gives every record it did not give, once; a broken tree or
// a count that lies answers that the list was not seen whole.
TEST(StepFastWalk, TheRestOfAWalkGivesEveryOtherRecordOnce) {
  std::mt19937 rng(3);
  for (int n : {0, 1, 2, 1000, 10000}) {
    SCOPED_TRACE(n);
    test_list list;
    for (int i = 0; i < n; i++) list.tree().insert(test_note(int64_t(rng() % 5000) * 3, 36));
    list.put_count(int64_t(list.tree().size()));
    for (int64_t stop : {int64_t(INT64_MIN), int64_t(0), int64_t(7500), int64_t(INT64_MAX)}) {
      SCOPED_TRACE(stop);
      split_walk s = walk_then_rest(list.header(), list.addr() + L::clip_evcount, stop);
      EXPECT_EQ(s.ticks, plain(list));
      EXPECT_EQ(s.whole, 1);
    }
  }
  struct {
    const char* what;
    int64_t count;
    int break_link;
  } broken[] = {{"a count above the nodes", 50, 0}, {"below", 4, 0}, {"a loop", 7, 1}};
  for (const auto& c : broken) {
    SCOPED_TRACE(c.what);
    hand_tree t(7);
    t.root(t.balanced(0, 7));
    t.set_count(c.count);
    if (c.break_link) t.nodes[6].right = t.at(1);
    EXPECT_EQ(walk_then_rest(t.header(), t.count_at(), 25).whole, 0);
  }
  hand_tree t(7);
  t.root(t.balanced(0, 7));
  static auto* w = new step_fast_walk;
  stepscr_fast_begin(w, t.header(), t.count_at(), 20);
  EXPECT_EQ(stepscr_fast_rest(w, [](const unsigned char*, void*) {}, nullptr), 0) << "a walk from a tick";
}

// The rest reads a node's page with the pages after it; a range that fails part way must not leave
// the pages it wrote over taken for those they held. C lies on the page of B1 and B2, read before
// A, whose read runs into the pages kept in the slots after A's.
TEST(StepFastWalk, TheRestAfterARangeThatFailedPartWay) {
  const size_t page = kWalkPage, slots = kWalkPages;
  size_t bytes = (2 * slots + 80) * page;
  auto* map = static_cast<unsigned char*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(map, MAP_FAILED);
  // page 0 of the layout is kept in slot 0
  size_t lead = (slots - (reinterpret_cast<uintptr_t>(map) / page) % slots) % slots;
  unsigned char* base = map + lead * page;
  munmap(base + 7 * page, page);  // pages 4 to 6 read, then the range fails
  hand_tree t(5);                  // ticks 0, 10, 20, 30, 40
  unsigned char* at[5] = {base + 69 * page + 64, base + 4 * page + 64, base + 69 * page + 512, base, base + 69 * page + 1024};
  std::vector<node*> n;
  for (int i = 0; i < 5; i++) n.push_back(new (at[i]) node(t.nodes[size_t(i)]));
  n[3]->left = n[0]->at(), n[3]->right = n[4]->at();  // the root, 30
  n[0]->right = n[1]->at();                           // B1 (0) and A (10)
  n[1]->right = n[2]->at();                           // C (20)
  auto* h = reinterpret_cast<uintptr_t*>(t.header());
  h[L::rb_parent / 8] = n[3]->at();
  t.set_count(5);
  split_walk s = walk_then_rest(t.header(), t.count_at(), INT64_MIN);
  EXPECT_EQ(s.ticks, t.ticks());
  EXPECT_EQ(s.whole, 1);
  munmap(map, bytes);
}
