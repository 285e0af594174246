// Chord-safe Time Correct over plans held in real libstdc++ trees: a multiset of notes, the
// erase set as a std::set, the moves as a std::multimap, planned as the stock pass plans them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/chordsafe.h"
#include "tests/core/log_capture.h"
#include "tests/event_tree.h"

namespace {

namespace L = stock_layout;

// Orders by the whole record rather than by tick, so two tones of one pad at one tick are separate
// keys; a record equal byte for byte to one already in the set is dropped.
struct by_bytes {
  bool operator()(const test_event& a, const test_event& b) const { return memcmp(a.b, b.b, sizeof a.b) < 0; }
};
using erase_set = std::set<test_event, by_bytes>;
using move_map = std::multimap<test_event, test_event, test_event_ticks>;
// The three trees are handed to chordsafe_fix as bare addresses, so their size must agree with the
// stock layout or every read through those addresses would be off.
static_assert(sizeof(test_event_tree) == L::evset_size + 8 && sizeof(erase_set) == L::evset_size + 8 &&
              sizeof(move_map) == L::evset_size + 8);

constexpr int kPad = 36;
constexpr int64_t kStep = 240;

struct plan {
  test_event_tree events;
  erase_set erase;
  move_map moves;
};
// The callbacks in kStock capture nothing and receive only addresses, so they reach the plan
// through this pointer; mend sets it before each call.
plan* now;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool equal(const test_event& a, const test_event& b) { return !memcmp(a.b, b.b, sizeof a.b); }

// Walks the tree in order and compares all bytes, so the answer doesn't depend on the tree's own
// ordering. A record that isn't there gives the header node, which is what end() holds in
// libstdc++.
template <typename Set>
uintptr_t find_in(Set& set, const void* record) {
  for (auto it = set.begin(); it != set.end(); ++it)
    if (!memcmp(it->b, record, L::ev_size)) return uintptr_t(it._M_node);
  return uintptr_t(set.end()._M_node);
}

// Rounds to the nearest step with the exact half going down: 238 gives 357 / 240 = 1, so 240; 241
// also gives 240; 120 gives 239 / 240 = 0, while 121 gives 240.
int64_t snap(uintptr_t, int64_t t) { return (t + kStep / 2 - 1) / kStep * kStep; }

const chordsafe_stock kStock{
    [](uintptr_t set, const void* record) {
      // One callback serves both sets: the address of the plan's events selects them, and any
      // other address is taken as the erase set.
      return set == uintptr_t(&now->events) ? find_in(now->events, record) : find_in(now->erase, record);
    },
    snap,
    [](uintptr_t moves, const void* pair) {
      // The pair is two event records back to back, the note as it is and then the note as it
      // lands.
      auto* p = static_cast<const test_event*>(pair);
      reinterpret_cast<move_map*>(moves)->emplace(p[0], p[1]);
    },
    [](uintptr_t node, uintptr_t header) {
      // Unlinks and rebalances but leaves the tree's node count alone; the tests read that count
      // through size(), so it has to be lowered apart from this call. The returned node is then
      // freed with the operator delete that matches the standard allocator.
      return uintptr_t(std::_Rb_tree_rebalance_for_erase(reinterpret_cast<std::_Rb_tree_node_base*>(node),
                                                         *reinterpret_cast<std::_Rb_tree_node_base*>(header)));
    },
    [](uintptr_t node) { ::operator delete(reinterpret_cast<void*>(node)); },
};

test_event tuned(int64_t tick, int semitones) { return test_note(tick, kPad).tune(semitones); }

// The stock's plan: a note whose snapped tick differs moves there unless a note of its number
// stays or already landed there; then it is erased.
void stock_pass(plan& p) {
  // Notes already on the step are gathered first, so they hold their place even against a note
  // that comes earlier in the set.
  std::vector<test_event> landed;
  for (const test_event& e : p.events)
    if (snap(0, e.tick()) == e.tick()) landed.push_back(e);
  for (const test_event& e : p.events) {
    test_event moved = e;
    moved.put(L::ev_tick, snap(0, e.tick()));
    if (moved.tick() == e.tick()) continue;
    // Only tick and note number are compared, not the tune. That is how a second tone of the same
    // pad ends up in the erase set, which the fix then has to sort out.
    bool taken = std::any_of(landed.begin(), landed.end(), [&](const test_event& l) {
      return l.tick() == moved.tick() && l.b[L::ev_note] == e.b[L::ev_note];
    });
    if (taken) {
      p.erase.insert(e);
      continue;
    }
    landed.push_back(moved);
    p.moves.emplace(e, moved);
  }
}

int mend(plan& p) {
  now = &p;
  return chordsafe_fix(1, uintptr_t(&p.events), uintptr_t(&p.moves), uintptr_t(&p.erase));
}

// What the edit leaves: {tick, tune byte} of every note, sorted.
std::vector<std::pair<int64_t, int>> after(plan& p) {
  std::vector<std::pair<int64_t, int>> out;
  for (const test_event& e : p.events) {
    // Both checks compare whole records, so a tone is not taken for gone because another tone of
    // its pad at the same tick is.
    bool gone = std::any_of(p.erase.begin(), p.erase.end(), [&](const test_event& x) { return equal(x, e); }) ||
                std::any_of(p.moves.begin(), p.moves.end(), [&](const auto& m) { return equal(m.first, e); });
    // The tune byte is centred on 120, so a stored 127 reads as 7 semitones.
    if (!gone) out.push_back({e.tick(), e.b[L::ev_varbytes + L::var_tune] - 120});
  }
  for (const auto& [from, to] : p.moves) out.push_back({to.tick(), to.b[L::ev_varbytes + L::var_tune] - 120});
  std::sort(out.begin(), out.end());
  return out;
}

struct tone_case {
  const char* name;
  std::vector<std::pair<int64_t, int>> notes;  // {tick, semitones}
  // The expected return of mend: how many erased tones come back, whether they move to a free tick
  // or stay where they were.
  int kept;
  std::vector<std::pair<int64_t, int>> left;
  size_t erased;  // left in the erase set
};

class Chordsafe : public ::testing::Test {
 protected:
  void SetUp() override { chordsafe_use(kStock, 1); }
};

TEST_F(Chordsafe, TonesOfOnePadLandingTogether) {
  // In the first row 238 and 239 both snap to 240; the stock moves the first and erases the
  // second, and the fix sends the second to 241. In the fourth row 239 has the tune of the note
  // staying at 240, so its erase stands, while 238 with 7 semitones lands on 241.
  const tone_case cases[] = {
      {"before the step: the first keeps it, the second takes the next tick",
       {{238, 0}, {239, 7}}, 1, {{240, 0}, {241, 7}}, 0},
      {"after the step: both stay where they were", {{241, 0}, {242, 7}}, 1, {{241, 0}, {242, 7}}, 0},
      {"one tune: the stock's erase stands", {{238, 0}, {239, 0}}, 0, {{240, 0}}, 1},
      {"a note staying on the step keeps it, its tone stays erased", {{240, 0}, {239, 0}, {238, 7}}, 1,
       {{240, 0}, {241, 7}}, 1},
      {"three tones, one already in its place", {{236, 0}, {237, 4}, {250, 7}}, 2, {{240, 0}, {241, 4}, {250, 7}}, 0},
  };
  for (const tone_case& c : cases) {
    plan p;
    for (auto [tick, semitones] : c.notes) p.events.insert(tuned(tick, semitones));
    stock_pass(p);
    EXPECT_EQ(mend(p), c.kept) << c.name;
    EXPECT_EQ(after(p), c.left) << c.name;
    EXPECT_EQ(p.erase.size(), c.erased) << c.name;
  }
}

TEST_F(Chordsafe, SeventeenTicksOfRoomAtMost) {
  plan p;
  // Ticks 200 to 219 all snap to 240, each with its own tune, so one moves and the other nineteen
  // are erased.
  for (int k = 0; k < 20; k++) p.events.insert(tuned(200 + k, k));
  stock_pass(p);
  ASSERT_EQ(p.erase.size(), 19u);
  EXPECT_EQ(mend(p), 16);  // the moved tone takes 240, sixteen erased ones 241..256
  EXPECT_EQ(p.erase.size(), 3u);
  std::vector<int64_t> ticks;
  for (auto [tick, tune] : after(p)) ticks.push_back(tick);
  ASSERT_EQ(ticks.size(), 17u);
  EXPECT_EQ(ticks.front(), 240);
  EXPECT_EQ(ticks.back(), 256);
  EXPECT_TRUE(std::adjacent_find(ticks.begin(), ticks.end()) == ticks.end()) << "one tone a tick";
  EXPECT_TRUE(contains(log_text(), "chordsafe: time correct kept 16 of 19 erased tones\n"));
  // This is the tone of k = 1: tick 201, tune byte 120 + 1, placed one tick after the step.
  EXPECT_TRUE(contains(log_text(), "chordsafe: tc note=36 tune=121 kind=2 t=201 q=240 -> 241\n"));
}

TEST_F(Chordsafe, OversizedOrEmptyPlansAreLeftAlone) {
  plan p;
  // The sets are filled by hand, without stock_pass; odd ticks keep all 4000 records distinct.
  // Both sizes must come out unchanged, so a refused plan isn't half edited.
  for (int k = 0; k < 4000; k++) p.erase.insert(tuned(k * 2 + 1, k % 2));
  for (int k = 0; k < 100; k++) p.moves.emplace(tuned(k * 2 + 1, 0), tuned(k * 2, 0));
  EXPECT_EQ(mend(p), 0);
  EXPECT_EQ(p.erase.size(), 4000u);
  EXPECT_EQ(p.moves.size(), 100u);

  plan empty;
  empty.events.insert(tuned(239, 0));
  // A lone note at 239 only moves to 240, which leaves the erase set empty and nothing to mend.
  stock_pass(empty);
  EXPECT_EQ(mend(empty), 0);
  EXPECT_EQ(chordsafe_fix(1, uintptr_t(&empty.events), 0, uintptr_t(&empty.erase)), 0);
}

}  // namespace
