// Master insert widening: which insert-chain construction gets 8 slots, and the armed words of
// a MasterProgram construction, nested ones included, over fake stock constructors.
#include <gtest/gtest.h>

#include <vector>

#include "mixer/master.h"

namespace {

constexpr uintptr_t kOut12 = 0x1004, kOther = 0x2004, kMixable = 0x3004, kElsewhere = 0x4004;

// A fake program: its insert chain's count lies at +8 of the chain, the chain at +16.
struct fake_program {
  uint64_t head = 0, pad = 0;
  int32_t count = 0;
};
constexpr size_t kChainAt = 16;

struct chain_made {
  uint64_t requested_at_stock;
};
std::vector<chain_made> chains;
// What the fake MasterProgram constructor builds: chains from these callers with these counts.
std::vector<std::pair<uintptr_t, uint64_t>> builds;
std::vector<uintptr_t> nested_from;  // a master built inside, from this caller

uint64_t fake_inserts_ctor(uint64_t self, uint64_t, uint64_t, uint64_t, uint64_t count, uint64_t, uint64_t, uint64_t) {
  chains.push_back({count});
  if (self) reinterpret_cast<int32_t*>(self)[0] = int32_t(count);
  return self;
}

uint64_t fake_program_ctor(uint64_t self, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) {
  auto* p = reinterpret_cast<fake_program*>(self);
  auto list = builds;
  auto inner = nested_from;
  nested_from.clear();
  for (size_t i = 0; i < list.size(); i++) {
    if (i == 1 && !inner.empty()) {  // a master built in the middle of this one
      fake_program other;
      builds = {{kMixable, 4}};
      master_program_built(inner[0], uint64_t(&other), 0, 0, 0, 0, 0, 0, 0);
    }
    master_inserts_built(list[i].first, uint64_t(&p->count), 0, 0, 0, list[i].second, 0, 0, 0);
  }
  return self;
}

int fake_count(uintptr_t chain) { return *reinterpret_cast<int32_t*>(chain); }

master_stock stock = {fake_program_ctor, fake_inserts_ctor, fake_count, kOut12, kMixable, kChainAt};

void build(uintptr_t from, std::vector<std::pair<uintptr_t, uint64_t>> chains_of, fake_program* p) {
  chains.clear();
  builds = std::move(chains_of);
  master_use(&stock);
  master_program_built(from, uint64_t(p), 0, 0, 0, 0, 0, 0, 0);
}

}  // namespace

TEST(Master, WhichConstructionIsWidened) {
  struct {
    int armed, hits;
    uint64_t requested;
    int from_mixable;
    uint64_t passed;
  } cases[] = {
      {1, 0, 4, 1, 8},  // the Out 1/2 master's own chain
      {0, 0, 4, 1, 4},  // not armed: any other program
      {1, 1, 4, 1, 4},  // only the first qualifying chain
      {1, 0, 2, 1, 2},  // another count keeps it
      {1, 0, 8, 1, 8},
      {1, 0, 4, 0, 4},  // another site while armed
  };
  for (const auto& c : cases)
    EXPECT_EQ(master_widened(c.armed, c.hits, c.requested, c.from_mixable), c.passed)
        << c.armed << " " << c.hits << " " << c.requested << " " << c.from_mixable;
}

// The Out 1/2 master's chain is widened; a master from another site keeps its 4; chains that are
// not the first qualifying one keep theirs (and count as hits, so a second widening never comes).
TEST(Master, OnlyTheOut12MastersFirstMixableChain) {
  fake_program p;
  build(kOut12, {{kMixable, 4}}, &p);
  EXPECT_EQ(p.count, 8);
  build(kOther, {{kMixable, 4}}, &p);
  EXPECT_EQ(p.count, 4);
  build(kOut12, {{kElsewhere, 4}, {kMixable, 4}}, &p);
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains[0].requested_at_stock, 4u);
  EXPECT_EQ(chains[1].requested_at_stock, 4u);  // hits was 1 already
  build(kOut12, {{kMixable, 2}, {kMixable, 4}}, &p);
  EXPECT_EQ(chains[0].requested_at_stock, 2u);
  EXPECT_EQ(chains[1].requested_at_stock, 4u);
  // after a construction the thread is disarmed: a plain chain keeps its count
  chains.clear();
  master_inserts_built(kMixable, uint64_t(&p.count), 0, 0, 0, 4, 0, 0, 0);
  EXPECT_EQ(chains[0].requested_at_stock, 4u);
}

// A master built inside the Out 1/2 master's construction has armed and hits of its own, and the
// outer words come back after it.
TEST(Master, ANestedConstructionLeavesTheOuterWords) {
  fake_program p;
  nested_from = {kOther};
  build(kOut12, {{kElsewhere, 2}, {kMixable, 4}}, &p);
  // outer: elsewhere (2, hit 1), nested master's chain (not armed: 4), outer mixable (hits 1: 4)
  ASSERT_EQ(chains.size(), 3u);
  EXPECT_EQ(chains[1].requested_at_stock, 4u);
  EXPECT_EQ(chains[2].requested_at_stock, 4u);
  nested_from = {kOut12};
  build(kOther, {{kElsewhere, 2}, {kMixable, 4}}, &p);
  // the nested Out 1/2 master widens its own chain; the outer one stays unarmed
  ASSERT_EQ(chains.size(), 3u);
  EXPECT_EQ(chains[1].requested_at_stock, 8u);
  EXPECT_EQ(chains[2].requested_at_stock, 4u);
}
