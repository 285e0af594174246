// The selection race fix as a state machine: the picks and the stock's re-assertion on one side,
// the jobs the picks queued on the other.
#include <gtest/gtest.h>

#include "sequencer/selrace.h"

namespace {
constexpr uintptr_t kObject = 0x4000, kOther = 0x5000;
constexpr uint32_t kGeneration = 7;
}  // namespace

// Picks 2 and 3 queue two jobs; job 2 runs and the stock re-asserts 2 behind job 3: the stale
// job is dropped, the re-assertion takes the pending 3, and the last job clears it.
TEST(Selrace, QuickPicksEndOnTheLast) {
  selrace_state s;
  EXPECT_EQ(selrace_select(s, kObject, 2, false), 2);
  EXPECT_EQ(selrace_select(s, kObject, 3, false), 3);
  selrace_job_verdict first = selrace_job_check(s, kObject, kGeneration, kGeneration, 2);
  EXPECT_TRUE(first.stale);
  EXPECT_FALSE(first.newest);
  EXPECT_EQ(selrace_select(s, kObject, 2, true), 3) << "the re-assertion keeps the pending pick";
  EXPECT_EQ(s.reasserts.load(), 1u);
  selrace_job_verdict last = selrace_job_check(s, kObject, kGeneration, kGeneration, 3);
  EXPECT_FALSE(last.stale);
  EXPECT_TRUE(last.newest);
  selrace_job_done(s, 3);
  EXPECT_EQ(s.pending.load(), -1);
  EXPECT_EQ(selrace_select(s, kObject, 3, true), 3) << "nothing pending: the re-assertion passes";
}

TEST(Selrace, JobsOfAnotherObjectOrGenerationAreLeftToTheStock) {
  selrace_state s;
  selrace_select(s, kObject, 5, false);
  struct {
    uintptr_t object;
    uint32_t generation, current;
    int index;
  } cases[] = {{kOther, kGeneration, kGeneration, 1}, {kObject, kGeneration, kGeneration + 1, 1}};
  for (const auto& c : cases) {
    selrace_job_verdict v = selrace_job_check(s, c.object, c.generation, c.current, c.index);
    EXPECT_FALSE(v.stale);
    EXPECT_FALSE(v.newest);
  }
  selrace_job_done(s, 4);
  EXPECT_EQ(s.pending.load(), 5) << "a job of another index leaves the pick pending";
}

// A call for a new object forgets the pick of the old one.
TEST(Selrace, AnotherObjectDropsThePendingPick) {
  selrace_state s;
  selrace_select(s, kObject, 9, false);
  EXPECT_EQ(selrace_select(s, kOther, 1, true), 1);
  EXPECT_EQ(s.reasserts.load(), 0u);
}
