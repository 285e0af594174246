// The sample key set's tuning shift and its ring of automatic keys.
#include "sample/keyset.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

TEST(KeysetShift, WholeSemitonesOfSemiAndFine) {
  struct Case {
    float semi, fine;
    int shift;
  } cases[] = {{0.5f, 0.5f, 0}, {38.0f / 72, 0.5f, 2}, {0, 0.5f, -36}, {1, 0.5f, 36},
               {0.5f, 1, 1},    {0.5f, 0, -1},         {0.5f, 149.0f / 198, 1}, {0.5f, 148.0f / 198, 0}};
  for (const Case& c : cases) EXPECT_EQ(keyset_shift_of(c.semi, c.fine), c.shift) << c.semi << " " << c.fine;
}

TEST(KeysetRing, MatchesOnSampleFramesAndName) {
  auto ring = std::make_unique<keyset_ring>();
  keyset_ring_put(ring.get(), 0x1000, 500, 3, 1, "Loop");
  EXPECT_NE(keyset_ring_find(ring.get(), 0x1000, 500, "Loop"), nullptr);
  EXPECT_EQ(keyset_ring_find(ring.get(), 0x1000, 501, "Loop"), nullptr);
  EXPECT_EQ(keyset_ring_find(ring.get(), 0x1000, 500, "Other"), nullptr);
  EXPECT_EQ(keyset_ring_find(ring.get(), 0x2000, 500, "Loop"), nullptr);
  keyset_ring_put(ring.get(), 0x1000, 500, 7, 2, "Loop");  // the newer key replaces the older
  const keyset_entry* e = keyset_ring_find(ring.get(), 0x1000, 500, "Loop");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->pitch, 7);
  int held = 0;
  for (const keyset_entry& x : ring->entries) held += x.sample == 0x1000;
  EXPECT_EQ(held, 1);
  keyset_ring_remove(ring.get(), 0x1000);
  EXPECT_EQ(keyset_ring_find(ring.get(), 0x1000, 500, "Loop"), nullptr);
}

TEST(KeysetRing, AThirtyThirdKeyOverwritesTheOldest) {
  auto ring = std::make_unique<keyset_ring>();
  for (uintptr_t s = 1; s <= 33; s++) keyset_ring_put(ring.get(), s * 16, 10, 0, 1, "S");
  EXPECT_EQ(keyset_ring_find(ring.get(), 16, 10, "S"), nullptr);
  EXPECT_NE(keyset_ring_find(ring.get(), 32, 10, "S"), nullptr);
  EXPECT_NE(keyset_ring_find(ring.get(), 33 * 16, 10, "S"), nullptr);
}

}  // namespace
