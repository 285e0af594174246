// Takeover attribution on a test clock: which source a stock takeover move belongs to, and the
// positions each record keeps per source.
#include "ui/midilearn/midilearn_takeover.h"

#include <gtest/gtest.h>

#include "core/builds/layout.h"

namespace {

namespace L = stock_layout;

// A stock takeover record as the layout places its fields.
struct record {
  alignas(4) uint8_t bytes[L::strec_size];
  uint8_t& caught() { return bytes[L::strec_caught]; }
  float& last() { return *reinterpret_cast<float*>(bytes + L::strec_last); }
  float& second() { return *reinterpret_cast<float*>(bytes + L::strec_second); }
  uintptr_t at() { return uintptr_t(bytes); }
};

uint32_t test_now = 1001;
uint32_t test_clock() { return test_now; }

// One stock takeover call: what the stock found in the record (last position, caught flag),
// then its own effect, the control at `position` and caught.
struct found {
  float last;
  int caught;
};
found move(record& r, float position) {
  uintptr_t at = r.at();
  midilearn_takeover_scope scope(&at, 1, position);
  found f{r.last(), r.caught()};
  r.last() = position;
  r.second() = position;
  r.caught() = 1;
  return f;
}

struct SourceTakeover : testing::Test {
  record knob{};
  void SetUp() override {
    midilearn_takeover_use(0, test_clock);
    knob.last() = -1;
  }
};

TEST_F(SourceTakeover, NothingChangesBeforeTheFirstInjection) {
  move(knob, 0.3f);
  found f = move(knob, 0.4f);
  EXPECT_FLOAT_EQ(f.last, 0.3f);
  EXPECT_EQ(f.caught, 1);
}

// The physical knob, a learned source, the physical knob again, then the learned source: each
// finds the record where it left it, a new source without a position and not caught.
TEST_F(SourceTakeover, EachSourceFindsTheRecordWhereItLeftIt) {
  struct {
    int source;  // -1 the physical knob
    int value;
    float last;
    int caught;
  } steps[] = {
      {-1, 38, -1, 0}, {7, 89, -1, 0}, {-1, 51, 38 / 127.f, 0}, {7, 76, 89 / 127.f, 0}, {7, 57, 76 / 127.f, 1},
      {9, 20, -1, 0},
  };
  midilearn_knob_injected(99, 120);  // attribution runs from the first injection on
  for (auto& s : steps) {
    if (s.source >= 0) midilearn_knob_injected(uint32_t(s.source), s.value);
    found f = move(knob, s.value / 127.f);
    EXPECT_FLOAT_EQ(f.last, s.last) << "source " << s.source << " to " << s.value;
    EXPECT_EQ(f.caught, s.caught) << "source " << s.source << " to " << s.value;
  }
  EXPECT_FLOAT_EQ(knob.second(), 20 / 127.f) << "the stock's own value after the call stays";
}

TEST_F(SourceTakeover, AnInjectionExplainsOneMoveWithinHalfAStepForUnderOneSecond) {
  midilearn_knob_injected(7, 64);
  move(knob, 0.9f);  // not the injected value: the physical knob
  EXPECT_FLOAT_EQ(move(knob, 64 / 127.f + 0.0039f).last, -1) << "source 7, new";
  EXPECT_FLOAT_EQ(move(knob, 64 / 127.f).last, 0.9f) << "the injection was used up: the physical knob";
  midilearn_knob_injected(7, 10);
  test_now += 1000;
  EXPECT_FLOAT_EQ(move(knob, 10 / 127.f).last, 64 / 127.f + 0.0039f) << "999 ms old: source 7";
  midilearn_knob_injected(7, 11);
  test_now += 1001;
  EXPECT_FLOAT_EQ(move(knob, 11 / 127.f).last, 64 / 127.f) << "1001 ms old: the physical knob";
}

// Four sources a record; a fifth takes the fourth slot over.
TEST_F(SourceTakeover, AFifthSourceTakesTheFourthSlot) {
  move(knob, 0.1f);
  for (int source = 1; source <= 4; source++) {
    midilearn_knob_injected(uint32_t(source), 20 * source);
    move(knob, 20 * source / 127.f);
  }
  for (int source : {1, 2, 4}) {
    midilearn_knob_injected(uint32_t(source), 100 + source);
    EXPECT_FLOAT_EQ(move(knob, (100 + source) / 127.f).last, 20 * source / 127.f) << source;
  }
  midilearn_knob_injected(3, 30);
  EXPECT_FLOAT_EQ(move(knob, 30 / 127.f).last, -1) << "source 3 lost its slot to 4";
}

// An owner's two records switch together to the one source.
TEST_F(SourceTakeover, TwoRecordsOfOneOwnerSwitchTogether) {
  record pair[2]{};
  pair[0].last() = 0.2f, pair[1].last() = 0.3f;
  midilearn_knob_injected(7, 100);
  const uintptr_t at[2] = {pair[0].at(), pair[1].at()};
  {
    midilearn_takeover_scope scope(at, 2, 100 / 127.f);
    EXPECT_FLOAT_EQ(pair[0].last(), -1);
    EXPECT_FLOAT_EQ(pair[1].last(), -1);
    EXPECT_FLOAT_EQ(pair[1].second(), -1);
  }
  {
    midilearn_takeover_scope scope(at, 2, 0.5f);
    EXPECT_FLOAT_EQ(pair[0].last(), 0.2f);
    EXPECT_FLOAT_EQ(pair[1].last(), 0.3f);
  }
}

}  // namespace
