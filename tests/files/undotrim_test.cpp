// The free-space trim's arithmetic, and the history's size read from a real block list.
#include "files/undotrim.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

TEST(Undotrim, Keep) {
  struct {
    long size, index, keep;
  } cases[] = {{40, 40, 20}, {15, 15, 10}, {10, 10, 10}, {40, 12, 29}, {4, 4, 10}};
  for (auto c : cases) EXPECT_EQ(undotrim_keep(c.size, c.index), c.keep) << c.size << " at " << c.index;
}

struct step {
  char bytes[24];
};
static_assert(sizeof(step) == 24);

TEST(Undotrim, SizeOfARealBlockList) {
  for (int n : {0, 1, 20, 21, 22, 100, 4096}) {
    std::deque<step> d(static_cast<size_t>(n));
    EXPECT_EQ(undotrim_list_size(uintptr_t(&d)), n);
  }
  std::deque<step> d(50);
  for (int i = 0; i < 30; i++) d.pop_front();  // the first block starts part way
  EXPECT_EQ(undotrim_list_size(uintptr_t(&d)), 20);
  std::deque<step> big(4097);
  EXPECT_EQ(undotrim_list_size(uintptr_t(&big)), -1);
  unsigned char junk[80] = {};
  EXPECT_EQ(undotrim_list_size(uintptr_t(junk)), -1);
}

}  // namespace

// The test setters take their ranges' ends and refuse one past them; a new limit forgets the
// size the last trim left.
TEST(UndotrimLimits, RangesAreKept) {
  struct {
    long value;
    int limit, ram;
  } cases[] = {{0, -1, -1}, {1, 0, 0}, {100, 0, 0}, {101, 0, -1}, {65536, 0, -1}, {65537, -1, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(undotrim_limit_set(c.value), c.limit) << c.value;
    EXPECT_EQ(undotrim_ramlevel_set(c.value), c.ram) << c.value;
  }
  EXPECT_EQ(undotrim_limit(), 65536);
  EXPECT_EQ(undotrim_ram_percent(), 100);
  EXPECT_EQ(undotrim_last_trimmed(), -1);
}
