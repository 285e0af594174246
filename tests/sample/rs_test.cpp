// The Resample Pad's render rules: the busy window, the tail and the kind-3 arguments.
#include <gtest/gtest.h>

#include <vector>

#include "sample/rs.h"

namespace {

TEST(ResamplePad, APressWhileARenderWaitsOrRunsIsIgnoredForAWhile) {
  struct {
    uint32_t after;
    int started, ignored;
  } cases[] = {{3000, 0, 1}, {6000, 0, 0}, {6000, 1, 1}, {60000, 1, 0}};
  for (auto c : cases) EXPECT_EQ(rs_press_ignored(1001, 1001 + c.after, c.started), c.ignored) << c.after;
  EXPECT_EQ(rs_press_ignored(0, 5, 1), 0);
  EXPECT_EQ(rs_press_ignored(0xfffff001u, 0x00000201u, 0), 1) << "across the 32-bit wrap";
}

TEST(ResamplePad, TheTailIsTheLongestThatApplies) {
  struct {
    int stock, fx, insert, setting, sample, tail;
  } cases[] = {{0, 0, 0, 2, 3, 3}, {1, 1, 0, 2, 0, 2}, {1, 0, 1, 4, 0, 4}, {5, 0, 0, 9, 0, 5}};
  for (auto c : cases) EXPECT_EQ(rs_tail(uint32_t(c.stock), c.fx, c.insert, c.setting, c.sample), c.tail);
}

TEST(ResamplePad, TheMasterKeepsTheKnobFxAndThePadFxSlots) {
  EXPECT_EQ(rs_keep_mask(1, 7, -1), 0x80u);
  EXPECT_EQ(rs_keep_mask(0, 7, 2), 0x4u);
  EXPECT_EQ(rs_keep_mask(1, 64, -1), 0u);
}

TEST(ResamplePad, Kind3TakesTheTailAndOneZeroFewerOnStock130) {
  const uint64_t k2[7] = {10, 11, 12, 13, 14, 15, 16};
  uint64_t out[kRsKind3Max];
  int n = rs_kind3_args(k2, 3, 1, 0, out);
  EXPECT_EQ(std::vector<uint64_t>(out, out + n), (std::vector<uint64_t>{10, 11, 12, 3, 14, 15, 16, 1, 0, 0}));
  n = rs_kind3_args(k2, 3, 0, 1, out);
  EXPECT_EQ(std::vector<uint64_t>(out, out + n), (std::vector<uint64_t>{10, 11, 12, 3, 14, 15, 16, 0, 0}));
}

}  // namespace
