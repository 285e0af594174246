// The Knob FX hooks' own rules: the slot a project load takes from the side file, the fresh-effect
// holds over processed frames, and the counts the undo popup gains.
#include <gtest/gtest.h>

#include <cstring>

#include "core/builds/layout.h"
#include "mixer/knobfx/knobfx.h"

namespace {
namespace L = stock_layout;

TEST(KnobfxSync, SlotFromTheSideFileState) {
  struct row {
    int state, readable, perf3, row_ok, slots, slot;
  };
  const row rows[] = {
      {-2, 1, 0, 0, 8, 3},   // no key: the default slot
      {-2, 1, 1, 0, 8, -1},  // ... unless a performance effect holds it
      {-2, 0, 1, 0, 0, 3},   // ... or the master cannot be read
      {-1, 1, 0, 1, 8, -1},  // off
      {0, 1, 0, 1, 8, 0},    {1, 1, 0, 1, 8, 1}, {2, 1, 1, 1, 8, 2}, {3, 1, 0, 1, 8, 3},
      {1, 1, 0, 0, 8, 3},    // the slot holds no Knob FX row: the project file wins
      {7, 1, 0, 0, 8, 7},    // hidden, on a master of eight slots
      {7, 1, 0, 0, 4, -1},   {4, 1, 0, 0, 8, 7},
  };
  for (const row& r : rows)
    EXPECT_EQ(knobfx_sync_slot(r.state, r.readable, r.perf3, r.row_ok, r.slots), r.slot)
        << "state " << r.state << " readable " << r.readable << " perf3 " << r.perf3 << " row " << r.row_ok
        << " slots " << r.slots;
}

TEST(KnobfxUndo, PopupSuffixCountsTheStepsAfterThePosition) {
  char s[32];
  ASSERT_EQ(knobfx_undo_suffix(s, sizeof s, 10, 7, 0, 0), 0);
  EXPECT_STREQ(s, " 3/10");
  ASSERT_EQ(knobfx_undo_suffix(s, sizeof s, 1, 0, 0, 0), 0);
  EXPECT_STREQ(s, " 1/1");
  ASSERT_EQ(knobfx_undo_suffix(s, sizeof s, 4, 4, 0, 0), 0);
  EXPECT_STREQ(s, " 0/4");
  struct refused {
    long size, position;
    int open;
    uint32_t busy;
  };
  for (refused r : {refused{0, 0, 0, 0}, refused{10, 11, 0, 0}, refused{10, -1, 0, 0}, refused{10, 7, 1, 0},
                    refused{10, 7, 0, 1}, refused{-1, 0, 0, 0}})
    EXPECT_EQ(knobfx_undo_suffix(s, sizeof s, r.size, r.position, r.open, r.busy), -1)
        << r.size << " " << r.position << " " << r.open << " " << r.busy;
}

// An effect laid out where the holds read it; its start and state calls as the stock makes them.
struct fake_effect {
  alignas(8) unsigned char bytes[L::effect_listeners + 64] = {};
  int32_t& word(size_t at) { return *reinterpret_cast<int32_t*>(bytes + at); }
  float& fade_position() { return *reinterpret_cast<float*>(bytes + L::effect_fade_position); }
  uintptr_t addr() { return uintptr_t(bytes); }
};
int starts, ready_on_state;
void start(uintptr_t fx) {
  starts++;
  auto* e = reinterpret_cast<unsigned char*>(fx);
  *reinterpret_cast<int32_t*>(e + L::effect_fade_state) = 1;
  *reinterpret_cast<float*>(e + L::effect_fade_position) = 0.5f;
  *reinterpret_cast<int32_t*>(e + L::effect_ready) = 0;
}
void set_state(uintptr_t fx, int state) {
  if (ready_on_state) *reinterpret_cast<int32_t*>(fx + L::effect_ready) = state;
}

class KnobfxHold : public ::testing::Test {
 protected:
  void SetUp() override {
    stock = knobfx_stock{};
    stock.effect_start = start;
    stock.effect_set_state = set_state;
    knobfx_use_stock(stock);
    starts = 0;
    ready_on_state = 1;
  }
  // Periods of `frames` until the hold lets go; the frames held.
  long held(uintptr_t fx, long frames) {
    long total = 0;
    while (knobfx_fresh(fx, frames) && total < 100000) total += frames;
    return total;
  }
  knobfx_stock stock;
};

TEST_F(KnobfxHold, ReadyEffectHeldFor882Frames) {
  fake_effect fx;
  knobfx_hold_fill(0, fx.addr(), 1);
  EXPECT_EQ(held(fx.addr(), 256), 768);  // the period that reaches 882 frames lets go
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(fx.bytes[L::effect_started], 0) << "its start byte cleared before the start";
  EXPECT_EQ(fx.fade_position(), 0.0f) << "held at the start of its fade";
  EXPECT_EQ(knobfx_fresh(fx.addr(), 256), 0) << "released for good";
  EXPECT_EQ(starts, 1);
}

TEST_F(KnobfxHold, UnreadyEffectHeldUntilReadyOr11025Frames) {
  ready_on_state = 0;
  fake_effect slow, late;
  knobfx_hold_fill(1, slow.addr(), 1);
  EXPECT_EQ(held(slow.addr(), 1000), 11000);
  knobfx_hold_fill(1, late.addr(), 1);
  for (int i = 0; i < 4; i++) EXPECT_EQ(knobfx_fresh(late.addr(), 1000), 1);
  late.word(L::effect_ready) = 1;
  EXPECT_EQ(knobfx_fresh(late.addr(), 1000), 0) << "ready: let go at once, sticky or not";
}

TEST_F(KnobfxHold, DisabledOrOtherEffectsAreNotHeld) {
  fake_effect off, other;
  knobfx_hold_fill(0, off.addr(), 0);
  EXPECT_EQ(knobfx_fresh(off.addr(), 64), 0);
  EXPECT_EQ(starts, 1) << "started, not held";
  EXPECT_EQ(knobfx_fresh(other.addr(), 64), 0);
  EXPECT_EQ(knobfx_fresh(0, 64), 0);
  EXPECT_EQ(starts, 1);
}

// A hold filled again while the first is held serves the new effect; the old one lets go then.
TEST_F(KnobfxHold, NewRegistrationReplacesTheHeldEffect) {
  fake_effect first, second;
  knobfx_hold_fill(0, first.addr(), 1);
  EXPECT_EQ(knobfx_fresh(first.addr(), 100), 1);
  knobfx_hold_fill(0, second.addr(), 1);
  EXPECT_EQ(knobfx_fresh(first.addr(), 100), 0);
  EXPECT_EQ(knobfx_fresh(second.addr(), 100), 1);
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(held(second.addr(), 100), 700);
}

}  // namespace
