// Stock 1.3.0's Vintage Emulator ring test: parameter 0 at five sixths or more, compared in float.
#include "variants/vemix_ring.h"

#include <gtest/gtest.h>

namespace {
float param0;
float get(uintptr_t, int index) { return index == 0 ? param0 : -1.0f; }
}  // namespace

TEST(VemixRing, TopRangeOfParameterZero) {
  int effect = 0;
  param0 = 0.9f;
  EXPECT_EQ(vemix_ring(uintptr_t(&effect)), 0) << "before the load address is kept";
  vemix_ring_keep(0x400000, get);
  struct {
    float value;
    int ring;
  } cases[] = {{0.8333333f, 1}, {0.8333f, 0}, {5.0f / 6, 1}, {1.0f, 1}, {0.0f, 0}};
  for (auto& c : cases) {
    param0 = c.value;
    EXPECT_EQ(vemix_ring(uintptr_t(&effect)), c.ring) << c.value;
  }
  EXPECT_EQ(vemix_ring(0), 0);
}
