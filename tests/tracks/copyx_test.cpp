// COPY PAD's texts and plans: the used-pad list, the free pad of a swap across tracks, the three
// copies through it, the destination clamp and the undo step's names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tracks/copyx.h"

namespace {

// Checks the pad copy helpers on plain values: pad sets go in as two 64-bit words, and texts, pad
// numbers or copy steps come back. The pads type sets one bit per pad 0 to 127, and the list
// helper turns the text of copyx_used_list into a string and passes on its count. The swap tests
// belong together, as the free pad found by copyx_free_pad is the kind of pad copyx_swap_plan
// takes as its third argument.
struct pads {
  uint64_t set[2] = {};
  pads(std::initializer_list<int> list) {
    for (int p : list) set[p >> 6] |= 1ull << (p & 63);
  }
};

std::string list(int track, pads used, int* count = nullptr) {
  char out[64];
  int n = copyx_used_list(track, used.set, out, sizeof out);
  if (count) *count = n;
  return out;
}

}  // namespace

TEST(CopyxText, UsedPadListStopsAt33CharactersAndMarksMoreThanThree) {
  // The count covers the whole set, not just the names shown. Five names make 32 characters, so a
  // sixth is still added, giving 37; the dots then follow because more than three pads are used,
  // even when all four are listed.
  struct {
    pads used;
    const char* text;
    int count;
  } cases[] = {
      {{4}, "Track 02 A05", 1},
      {{4, 5}, "Track 02 A05, A06", 2},
      {{0, 17, 127}, "Track 02 A01, B02, H16", 3},
      {{0, 1, 2, 3}, "Track 02 A01, A02, A03, A04 ...", 4},
      {{0, 1, 2, 3, 4, 5, 6, 7}, "Track 02 A01, A02, A03, A04, A05, A06 ...", 8},
  };
  for (auto& c : cases) {
    int n;
    EXPECT_EQ(list(2, c.used, &n), c.text);
    EXPECT_EQ(n, c.count);
  }
}

TEST(CopyxText, UsedPadListNeverOverflowsASmallBuffer) {
  pads all{};
  all.set[0] = all.set[1] = ~0ull;
  for (size_t size : {1u, 5u, 12u, 20u, 40u}) {
    char out[64];
    // The fill makes a write past the given size visible: out[size] must still be x, and the
    // largest size, 40, keeps that index inside the array.
    memset(out, 'x', sizeof out);
    EXPECT_EQ(copyx_used_list(7, all.set, out, size), 128);
    EXPECT_LT(strlen(out), size);
    EXPECT_EQ(out[size], 'x');
  }
}

TEST(CopyxText, FreePadIsTheSourcesHighestEmptyPadElseTheDestinations) {
  pads full{};
  full.set[0] = full.set[1] = ~0ull;
  pads src_only_127_free = full;
  src_only_127_free.set[1] &= ~(1ull << 63);
  int on_dest = -1;
  EXPECT_EQ(copyx_free_pad(src_only_127_free.set, 0, full.set, 4, &on_dest), 127);
  EXPECT_EQ(on_dest, 0);
  // the source pad itself never counts, nor the swap pad
  pads src_free_only_at_source = full;
  src_free_only_at_source.set[0] &= ~1ull;
  pads dst_free_at_swap_and_9 = full;
  dst_free_at_swap_and_9.set[0] &= ~((1ull << 4) | (1ull << 9));
  // Pad 0 is the source and pad 4 the swap pad, which leaves 9 on the destination.
  EXPECT_EQ(copyx_free_pad(src_free_only_at_source.set, 0, dst_free_at_swap_and_9.set, 4, &on_dest), 9);
  EXPECT_EQ(on_dest, 1);
  pads dst_free_only_at_swap = full;
  dst_free_only_at_swap.set[0] &= ~(1ull << 4);
  EXPECT_EQ(copyx_free_pad(src_free_only_at_source.set, 0, dst_free_only_at_swap.set, 4, &on_dest), -1);
}

TEST(CopyxText, SwapGoesThroughTheFreePadInThreeCopies) {
  // source S=0 on A (program 0), swap pad D=4 on B (program 1), free pad F=127
  copyx_copy on_a[3], on_b[3];
  copyx_swap_plan(0, 4, 127, 0, on_a);
  copyx_swap_plan(0, 4, 127, 1, on_b);
  // Each copy reads from program, from pad, to program, to pad. The first saves the pad that the
  // second overwrites, and the third brings it back from pad 127, so the order matters.
  const copyx_copy want_a[3] = {{1, 4, 0, 127}, {0, 0, 1, 4}, {0, 127, 0, 0}};
  const copyx_copy want_b[3] = {{0, 0, 1, 127}, {1, 4, 0, 0}, {1, 127, 1, 4}};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(memcmp(&on_a[i], &want_a[i], sizeof want_a[i]), 0) << "free pad on A, copy " << i;
    EXPECT_EQ(memcmp(&on_b[i], &want_b[i], sizeof want_b[i]), 0) << "free pad on B, copy " << i;
  }
}

TEST(CopyxText, DestinationIsClampedAndTheEncoderStepsBothWays) {
  EXPECT_EQ(copyx_dest_index(0, 5, 3), 2);
  EXPECT_EQ(copyx_dest_index(2, -5, 3), 0);
  EXPECT_EQ(copyx_dest_index(1, 0, 3), 1);
  EXPECT_EQ(copyx_dest_index(0, 1, 0), -1);
  EXPECT_EQ(copyx_encoder_step(5), 5);
  EXPECT_EQ(copyx_encoder_step(64), 64);
  // Values above 64 count as negative: 123 - 128 = -5.
  EXPECT_EQ(copyx_encoder_step(123), -5);
}

TEST(CopyxText, StepNamesNameTheSourceTheTrackAndFurtherPads) {
  char verb[32], object[32];
  copyx_step_names(0, 2, 4, 1, verb, sizeof verb, object, sizeof object);
  EXPECT_STREQ(verb, "Copy A01");
  EXPECT_STREQ(object, "to T02 A05 +1");
  copyx_step_names(16, 0, 20, 0, verb, sizeof verb, object, sizeof object);
  EXPECT_STREQ(verb, "Copy B01");
  EXPECT_STREQ(object, "to B05");
  // With destination pad -1 the text falls back to the source pad, 3, which is A04.
  copyx_step_names(3, 0, -1, 0, verb, sizeof verb, object, sizeof object);
  EXPECT_STREQ(object, "to A04");
}
