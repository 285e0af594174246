// The sequence constructor's redirect: which calls get a list of their own, how the shared pair
// is swapped for the call and put back; and the Looper's patch pair.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/builds/layout.h"
#include "sequencer/tsperseq.h"

namespace L = stock_layout;

namespace {

// Runs the sequence constructor redirect and the two-instruction Looper patch against fake stock
// functions, with made-up handles in place of real lists. Each fake appends a line to a shared
// log, so a test compares both the return value and the exact order of calls. The constructor fake
// also keeps what the pair held during its run, since the swap is undone by the time the redirect
// returns. Each scenario starts by resetting the shared state.
constexpr uintptr_t kShared = 0x5100, kSharedControl = 0x5200, kOwn = 0x6100, kOwnControl = 0x6200;
constexpr uintptr_t kSequence = 0x7000, kName = 0x7100;

// Global because the fakes are lambdas without captures and can reach nothing else. Assigning {}
// empties the log and brings back the default handles that a scenario has overridden.
struct world {
  std::vector<std::string> calls;
  uintptr_t seen_pair[2] = {};  // what the pair held while the constructor ran
  uintptr_t own_list = kOwn, own_control = kOwnControl;  // what list_new hands out
  alignas(8) uintptr_t pair[2] = {kShared, kSharedControl};
} w;

tsperseq_stock fakes() {
  tsperseq_stock s{};
  s.ctor = [](uintptr_t sequence, int index, uintptr_t name, uintptr_t pair) {
    EXPECT_EQ(sequence, kSequence);
    EXPECT_EQ(name, kName);
    w.calls.push_back("ctor " + std::to_string(index));
    // With no pair the copy is skipped and seen_pair stays zero.
    if (pair) memcpy(w.seen_pair, reinterpret_cast<void*>(pair), sizeof w.seen_pair);
  };
  s.list_new = [](uintptr_t out) {
    w.calls.push_back("new");
    reinterpret_cast<uintptr_t*>(out)[0] = w.own_list;
    reinterpret_cast<uintptr_t*>(out)[1] = w.own_control;
  };
  s.list_copy = [](void* out, uintptr_t from) {
    EXPECT_EQ(from, kShared);
    // Fills a whole list's worth of bytes, so the caller's temporary must hold tslist_size. The
    // 0xab pattern lets list_assign recognise it.
    memset(out, 0xab, L::tslist_size);
    w.calls.push_back("copy");
  };
  s.list_assign = [](uintptr_t to, const void* from) {
    EXPECT_EQ(to, kOwn);
    EXPECT_EQ(*static_cast<const unsigned char*>(from), 0xab) << "the temporary is the copy";
    w.calls.push_back("assign");
  };
  s.list_free = [](void*) { w.calls.push_back("free"); };
  s.release_ref = [](uintptr_t control) { w.calls.push_back(control == kOwnControl ? "release own" : "release other"); };
  return s;
}

}  // namespace

TEST(Tsperseq, PerSeqBuildsEverySequenceAfterTheFirstOnACopy) {
  w = {};
  EXPECT_EQ(tsperseq_construct(fakes(), 1, kSequence, 2, kName, uintptr_t(w.pair)), 1);
  // The temporary is freed before the constructor runs, while the reference to the new list is
  // released after it, so the list outlives the call.
  EXPECT_EQ(w.calls, (std::vector<std::string>{"new", "copy", "assign", "free", "ctor 2", "release own"}));
  EXPECT_EQ(w.seen_pair[0], kOwn);
  EXPECT_EQ(w.seen_pair[1], kOwnControl);
  EXPECT_EQ(w.pair[0], kShared) << "the shared pair is put back";
  EXPECT_EQ(w.pair[1], kSharedControl);

  w = {};
  w.own_control = 0;  // a list without a control block: nothing to release
  EXPECT_EQ(tsperseq_construct(fakes(), 1, kSequence, 127, kName, uintptr_t(w.pair)), 1);
  // Being last in the log, the constructor call shows that no release followed it.
  EXPECT_EQ(w.calls.back(), "ctor 127");
}

// A return of 0 means the list was not swapped, yet the constructor must still run once with the
// caller's index.
TEST(Tsperseq, OtherCallsRunTheConstructorAsStock) {
  struct {
    const char* what;
    int setting, index;
    bool pair, list, new_fails;
  } cases[] = {{"All", 0, 3, true, true, false},
               {"an unknown setting word", 2, 3, true, true, false},
               {"the first sequence", 1, 0, true, true, false},
               {"a negative index", 1, -1, true, true, false},
               {"no pair", 1, 3, false, true, false},
               {"a pair without a list", 1, 3, true, false, false},
               {"no list made", 1, 3, true, true, true}};
  for (const auto& c : cases) {
    w = {};
    if (!c.list) w.pair[0] = 0;
    // Zeroing both words makes list_new hand out nothing. The log then holds "new" but no copy or
    // assign, and the shared pair goes to the constructor.
    if (c.new_fails) w.own_list = 0, w.own_control = 0;
    EXPECT_EQ(tsperseq_construct(fakes(), c.setting, kSequence, c.index, kName, c.pair ? uintptr_t(w.pair) : 0), 0)
        << c.what;
    std::vector<std::string> expected{"ctor " + std::to_string(c.index)};
    if (c.new_fails) expected.insert(expected.begin(), "new");
    EXPECT_EQ(w.calls, expected) << c.what;
    if (c.pair) {
      // A swap put back afterwards would still show here, as seen_pair would hold kOwn.
      EXPECT_EQ(w.seen_pair[0], w.pair[0]) << c.what;
    }
  }
}

namespace {
std::vector<std::string> patches;
std::vector<int> answers;  // per call: 0 done, -1 failed
// Touches no memory: it logs the request and takes the next scripted answer, or reports success
// when none are left.
int fake_patch(uintptr_t site, uint32_t expected, uint32_t replacement, const char* name) {
  char line[80];
  snprintf(line, sizeof line, "%s %lx %08x>%08x", name, static_cast<unsigned long>(site), expected, replacement);
  patches.push_back(line);
  int answer = answers.empty() ? 0 : answers.front();
  if (!answers.empty()) answers.erase(answers.begin());
  return answer;
}
}  // namespace

TEST(Tsperseq, TheLooperPairGoesInWholeOrNotAtAll) {
  const stock_insn_site add{0x100, 0x91038013, 0x91154013}, call{0x104, 0x94000010, 0xd503201f};
  // Sites are offsets from the base, so 0x1000 + 0x100 logs as 1100. In the last case the second
  // patch fails, and the third request swaps the first one's words to undo it.
  struct {
    std::vector<int> answers;
    int in;
    std::vector<std::string> patches;
  } cases[] = {
      {{0, 0}, 1, {"looper-ts 1100 91038013>91154013", "looper-ts 1104 94000010>d503201f"}},
      {{-1}, 0, {"looper-ts 1100 91038013>91154013"}},
      {{0, -1, 0}, 0,
       {"looper-ts 1100 91038013>91154013", "looper-ts 1104 94000010>d503201f", "looper-ts 1100 91154013>91038013"}},
  };
  for (const auto& c : cases) {
    patches.clear();
    answers = c.answers;
    EXPECT_EQ(tsperseq_looper(fake_patch, 0x1000, add, call), c.in);
    EXPECT_EQ(patches, c.patches);
  }
  patches.clear();
  // One empty site is enough to refuse the pair before the valid add site is patched.
  EXPECT_EQ(tsperseq_looper(fake_patch, 0x1000, add, stock_insn_site{}), 0) << "a build without the sites";
  EXPECT_TRUE(patches.empty());
}
