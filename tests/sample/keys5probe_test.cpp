// The k5 probe's ring (full slots count lost events, order kept) and its lines.
#include <gtest/gtest.h>

#include <string>

#include "sample/keys5probe.h"

namespace {

// The ring is static and shared by every call; each call takes out the one event it put in, so the
// next starts with an empty ring. The thread id is fixed at 42, which the expected lines repeat.
std::string line_of(uint32_t kind, const void* data, size_t size, const char* name = "ui") {
  static k5_ring ring;
  EXPECT_TRUE(k5_put(&ring, kind, 42, data, size));
  k5_slot s;
  EXPECT_TRUE(k5_take(&ring, &s));
  char out[320];
  k5_format(s, name, out, sizeof out);
  return out;
}

TEST(K5Probe, RingKeepsOrderAndCountsWhatAFullRingLoses) {
  static k5_ring ring;
  // Each slot carries its own index, so the reading loop below can check both order and content.
  for (int i = 0; i < kK5Slots; i++) ASSERT_TRUE(k5_put(&ring, kK5Levels, 7, &i, sizeof i));
  // Had a refused put overwritten a slot, this -1 would turn up among the indices.
  int extra = -1;
  EXPECT_FALSE(k5_put(&ring, kK5Levels, 7, &extra, sizeof extra));
  EXPECT_FALSE(k5_put(&ring, kK5Levels, 7, &extra, sizeof extra));
  EXPECT_EQ(ring.lost, 2u);
  k5_slot s;
  for (int i = 0; i < kK5Slots; i++) {
    ASSERT_TRUE(k5_take(&ring, &s));
    int v;
    memcpy(&v, s.data, sizeof v);
    ASSERT_EQ(v, i);
    EXPECT_EQ(s.tid, 7);
  }
  EXPECT_FALSE(k5_take(&ring, &s));
  EXPECT_TRUE(k5_put(&ring, kK5Levels, 7, &extra, sizeof extra));  // the freed slots take writers again
}

TEST(K5Probe, Lines) {
  k5_off off{0x1234, 60, 0xa0, 0xb0, -1, 0, {}};
  // The first and the last of the 18 bytes are set, so the expected text proves that all 36 hex
  // digits are printed, in memory order.
  off.rec_mods[0] = 0x7f, off.rec_mods[17] = 0x01;
  EXPECT_EQ(line_of(kK5Off, &off, sizeof off),
            "k5: OFF tid=42(ui) ra=0x1234 note=60 track=0xa0 rec=0xb0 recnote=-1 rectrack=0x0 "
            "recmods=7f0000000000000000000000000000000001\n");
  k5_rel rel{0xc0, 61, 0x1234, 1, 3, 2, {}};
  EXPECT_EQ(line_of(kK5Rel, &rel, sizeof rel, "midi"),
            "k5: REL tid=42(midi) self=0xc0 note=61 in_off_ra=0x1234 sus=1 bitsAB=3 voices=2 "
            "recmods=000000000000000000000000000000000000\n");
  k5_voice v{0xd0, 61, 1, 6, 0, {}};
  EXPECT_EQ(line_of(kK5Voice, &v, sizeof v),
            "k5:   voice=0xd0 note=61 gate=1 state=6 eq_rec=0 mods=000000000000000000000000000000000000\n");
  k5_rel_end end{0xc0, 61, 2, 1, 0, 3};
  EXPECT_EQ(line_of(kK5RelEnd, &end, sizeof end),
            "k5: REL-END self=0xc0 note=61 same_note=2 gate_on_eq=1 gate_on_after=0 bitsAB_before=3\n");
  // A velocity of 0.5 is printed with three decimals, as 0.500.
  k5_levels l{0xe0, 5, 0.5f};
  EXPECT_EQ(line_of(kK5Levels, &l, sizeof l), "k5: 16L tid=42(ui) self=0xe0 pad=5 vel=0.500\n");
}

}  // namespace
