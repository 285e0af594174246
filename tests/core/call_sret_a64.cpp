#include <gtest/gtest.h>

#include "core/peek.h"

namespace {

// Larger than 16 bytes: returned through the record-result pointer in x8.
struct record {
  uint64_t words[4];
};

__attribute__((noinline)) record make_record(uint64_t first) { return {{first, first + 1, first + 2, ~first}}; }

}  // namespace

TEST(CallSret, PassesArgumentAndResultArea) {
  record out = {};
  call_sret(reinterpret_cast<uintptr_t>(&make_record), &out, 41);
  EXPECT_EQ(out.words[0], 41u);
  EXPECT_EQ(out.words[1], 42u);
  EXPECT_EQ(out.words[2], 43u);
  EXPECT_EQ(out.words[3], ~uint64_t(41));
}
