// Chop mode's rules: Link Slices values, the replayed K3 position, the names, the threshold
// word and the lazy bank.
#include <gtest/gtest.h>

#include <cstring>

#include "sample/chop.h"

namespace {

uint32_t bits_of(float f) {
  uint32_t b;
  memcpy(&b, &f, sizeof b);
  return b;
}

TEST(ChopRules, LinkSlicesValues) {
  struct row {
    float value;
    int state;
  } rows[] = {{0.0f, -1}, {0.1666f, -1}, {0.1667f, 0}, {0.3333f, 0}, {0.4999f, 0}, {0.5f, 1}, {0.6667f, 1}, {1.0f, 1}};
  for (const row& r : rows) EXPECT_EQ(chop_link_state(bits_of(r.value)), r.state) << r.value;
  EXPECT_EQ(chop_link_state(0x7fc00000), -1);  // NaN
  EXPECT_EQ(chop_link_state(chop_link_bits(0)), 0);
  EXPECT_EQ(chop_link_state(chop_link_bits(1)), 1);
  EXPECT_EQ(chop_link_bits(1), 0x3F2AACDAu);
  EXPECT_EQ(chop_link_bits(0), 0x3EAAA64Cu);
  EXPECT_EQ(chop_link_effective(-1, 1), 1);
  EXPECT_EQ(chop_link_effective(-2, 0), 0);
  EXPECT_EQ(chop_link_effective(0, 1), 0);
}

TEST(ChopRules, ReplayedPositionAndNames) {
  struct row {
    int raw, extended, position;
    const char* name;
  } rows[] = {{0, 1, 0, "Threshold"}, {64, 1, 4, "Regions 32"}, {127, 1, 7, "Manual"},
              {127, 0, 4, "Regions 32"}, {32, 0, 1, "Regions 4"}, {100, 1, 6, "Regions 128"}};
  for (const row& r : rows) {
    int p = chop_replay_position(r.raw, r.extended);
    EXPECT_EQ(p, r.position) << r.raw;
    EXPECT_STREQ(chop_type_name(p), r.name);
  }
  EXPECT_EQ(chop_manual_position(1), 7);
  EXPECT_STREQ(chop_type_name(3.9), "Regions 16");
  EXPECT_STREQ(chop_type_name(8.0), "");
  EXPECT_STREQ(chop_type_name(-0.5), "Threshold");  // truncated toward zero
  EXPECT_STREQ(chop_type_name(-1.0), "");
  EXPECT_EQ(chop_thrmax_word(128), 0x710202BFu);
  EXPECT_EQ(chop_thrmax_word(64), 0x710102BFu);
}

TEST(ChopRules, LazyBank) {
  // a tapped slice 15 moves A to B; 127 never moves it; no pending tap, no move
  EXPECT_EQ(chop_bank_after_tap(15, 1, 1, 0), 1);
  EXPECT_EQ(chop_bank_after_tap(31, 1, 1, 1), 2);
  EXPECT_EQ(chop_bank_after_tap(31, 1, 1, 0), -1);  // another bank shown
  EXPECT_EQ(chop_bank_after_tap(127, 1, 1, 7), -1);
  EXPECT_EQ(chop_bank_after_tap(15, 0, 1, 0), -1);
  EXPECT_EQ(chop_bank_after_tap(14, 1, 1, 0), -1);
  EXPECT_EQ(chop_bank_after_tap(15, 1, 0, 0), -1);
  // 40 slices: bank C (2) stays, D (3) goes to A; no slices: any bank but A goes to A
  EXPECT_EQ(chop_bank_check(40, 2), -1);
  EXPECT_EQ(chop_bank_check(40, 3), 0);
  EXPECT_EQ(chop_bank_check(0, 1), 0);
  EXPECT_EQ(chop_bank_check(0, 0), -1);
  EXPECT_EQ(chop_bank_check(-1, 5), -1);
}

// A clean pad takes no entry; the 33rd edited pad takes the first one's entry.
TEST(ChopRules, EditedPads) {
  chop_lists_reset_for_tests();
  EXPECT_EQ(chop_edit_mark(0x1000, 0), 0);
  EXPECT_EQ(chop_edit_mark(0x1000, 1), 1);
  EXPECT_EQ(chop_edit_mark(0x1000, 1), 0);
  EXPECT_EQ(chop_edit_mark(0x1000, 0), 1);
  EXPECT_EQ(chop_edit_state(0x1000), 0);
  EXPECT_EQ(chop_edit_mark(0x1000, 1), 1);  // the same entry again
  for (uintptr_t p = 1; p <= 31; p++) chop_edit_mark(0x1000 + 16 * p, 1);
  EXPECT_EQ(chop_edit_state(0x1000), 1);
  chop_edit_mark(0x9000, 1);
  EXPECT_EQ(chop_edit_state(0x1000), 0);
  EXPECT_EQ(chop_edit_state(0x1010), 1);
  EXPECT_EQ(chop_edit_state(0x9000), 1);
}

// A listed pad keeps its entry; 16 fill the list; the selected pad stays when the others go.
TEST(ChopRules, VisitedPads) {
  chop_lists_reset_for_tests();
  EXPECT_EQ(chop_visit(0x100, 0x1), 0);
  EXPECT_EQ(chop_visit(0x100, 0x2), 1);
  for (uintptr_t p = 1; p < 16; p++) EXPECT_EQ(chop_visit(0x100 + p, p), 0);
  EXPECT_EQ(chop_visit(0x200, 0x9), -1);
  uintptr_t instr[16], settings[16];
  EXPECT_EQ(chop_take_visited(0x105, instr, settings), 15);
  EXPECT_EQ(instr[0], 0x100u);
  EXPECT_EQ(settings[0], 0x1u);
  EXPECT_EQ(chop_take_visited(0, instr, settings), 1);
  EXPECT_EQ(instr[0], 0x105u);
  EXPECT_EQ(chop_take_visited(0, instr, settings), 0);
}

}  // namespace
