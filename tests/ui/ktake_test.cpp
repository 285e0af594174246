// Soft takeover arithmetic, the turn counters and the knob-label policy, on a test clock.
#include "ui/ktake.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/settings.h"
#include "ui/knobval.h"

namespace {

// Checks soft takeover, the rule that decides whether a turned knob may write its value yet, and
// which text a knob label shows. Both run on one hand-stepped millisecond counter that is not
// reset between cases, so the tests rely on differences, not on absolute times. Takeover cases
// start from a freshly reset state: ktake_apply gets positions from 0 to 1 directly, while
// ktake_knob and ktake_index start from a controller value, 127 being position 1.
int64_t clock_ms = 100000;
int64_t test_clock() { return clock_ms; }
// Setting the lowest bit keeps the time from being 0 and makes an even time read one later. The
// label case needs an even start: 100000 reads 100001, and 399 ms later reads 100399, still under
// 400.
uint32_t test_clock32() { return uint32_t(clock_ms) | 1; }

struct Takeover : testing::Test {
  ktake_state s{};
  void SetUp() override {
    ktake_use_clock(test_clock);
    ktake_reset(&s, 7);
  }
};

}  // namespace

TEST_F(Takeover, PickupScaleAndJumpMoveTheValueAsTheKnobGoes) {
  // In p and scaled, -1 means none is known. With steps the result is rounded to the nearest one:
  // 0.52 * 127 = 66.04 gives 66 / 127, and 0.8 * 4 = 3.2 gives 3 / 4. Scale starts at scaled if
  // known, else at target, and shares out the travel left: from 0.9, a knob going 0.5 to 0.6 adds
  // 0.1 * (1 - 0.9) / (1 - 0.5) = 0.02.
  struct {
    const char* what;
    int mode, steps;
    float p, k, target, scaled;
    int wrote;
    float value;
  } cases[] = {
      {"pickup, up below the target", kTakePickup, 128, 0.40f, 0.44f, 0.5f, -1, 0, 0},
      {"pickup, crossing the target", kTakePickup, 128, 0.44f, 0.52f, 0.5f, -1, 1, 66.0f / 127},
      {"pickup, down below and near", kTakePickup, 128, 0.47f, 0.45f, 0.5f, -1, 1, 57.0f / 127},
      {"pickup, down above the target", kTakePickup, 128, 0.60f, 0.55f, 0.5f, -1, 0, 0},
      {"pickup, no direction but near", kTakePickup, 128, -1, 0.55f, 0.5f, -1, 1, 70.0f / 127},
      {"scale near the top", kTakeScale, 0, 0.5f, 0.6f, 0.3f, 0.9f, 1, 0.92f},
      {"scale down", kTakeScale, 0, 0.5f, 0.4f, 0.3f, 0.9f, 1, 0.72f},
      {"scale from the target", kTakeScale, 0, 0.5f, 0.6f, 0.5f, -1, 1, 0.6f},
      {"scale, clamped", kTakeScale, 0, 0.1f, 0.0f, 0.05f, -1, 1, 0.0f},
      {"scale without a previous position", kTakeScale, 0, -1, 0.6f, 0.5f, -1, 0, 0},
      {"jump", kTakeJump, 5, 0.1f, 0.8f, 0.5f, -1, 1, 0.75f},
  };
  for (const auto& c : cases) {
    ktake_reset(&s, 1);
    s.last_knob = c.p;
    s.scaled = c.scaled;
    float out = -5;
    EXPECT_EQ(ktake_apply(&s, c.mode, c.steps, &out, c.k, c.target), c.wrote) << c.what;
    if (c.wrote) {
      EXPECT_NEAR(out, c.value, 1e-5) << c.what;
    }
    // Kept after a refused move too, since the next move's direction is judged from it.
    EXPECT_EQ(s.last_knob, c.k) << c.what;
  }
}

TEST_F(Takeover, ARefusedMoveShowsItsOffsetForOneSecondThenPickupHolds) {
  float out;
  s.last_knob = 0.40f;
  EXPECT_EQ(ktake_apply(&s, kTakePickup, 128, &out, 0.44f, 0.5f), 0);
  // Target minus knob, 0.5 - 0.44: positive while the knob has to go up.
  EXPECT_NEAR(ktake_indicator(&s), 0.06f, 1e-6);
  clock_ms += 999;
  EXPECT_NEAR(ktake_indicator(&s), 0.06f, 1e-6);
  clock_ms += 1;
  EXPECT_EQ(ktake_indicator(&s), 0.0f);
  EXPECT_EQ(ktake_apply(&s, kTakePickup, 128, &out, 0.52f, 0.5f), 1);
  EXPECT_EQ(ktake_apply(&s, kTakePickup, 128, &out, 0.10f, 0.5f), 1) << "caught: every move writes";
  EXPECT_EQ(ktake_indicator(&s), 0.0f);
}

TEST_F(Takeover, AKnobTurnedElsewhereHasNoPreviousPosition) {
  kphys_state k{};
  float out;
  // Counts the turn in both places; a turn counted by ktake_cc alone tells ktake_knob that its
  // last position is stale.
  auto event = [&](int cc) {
    ktake_cc(1);  // the dispatcher counts every turn
    kphys_cc(&k, 1);
    return ktake_knob(&s, kTakePickup, &k, cc, 128, &out, 0.5f);
  };
  EXPECT_EQ(event(40), 0);
  EXPECT_EQ(event(50), 0);
  ktake_cc(1);  // a turn another screen took
  EXPECT_EQ(event(100), 0) << "crossing from the stale position would have caught";
  EXPECT_EQ(s.last_knob, 100.0f / 127);
  EXPECT_EQ(event(60), 1) << "crossing from a position seen here";
}

TEST_F(Takeover, AListFollowsTheKnobAndRearmsWhenMovedByOtherMeans) {
  kphys_state k{};
  EXPECT_EQ(ktake_index(&s, kTakePickup, &k, 64, 64, 128), -1) << "caught, same index";
  EXPECT_EQ(ktake_index(&s, kTakePickup, &k, 70, 64, 128), 70);
  EXPECT_EQ(s.written, 70.0f / 127);
  // The list is now at 10 though 70 was written. The wait runs from the last write, so 71 restarts
  // it, and only 400 ms later does the difference re-arm the knob.
  clock_ms += 100;
  EXPECT_EQ(ktake_index(&s, kTakePickup, &k, 71, 10, 128), 71) << "too soon to re-arm";
  clock_ms += 400;
  EXPECT_EQ(ktake_index(&s, kTakePickup, &k, 72, 10, 128), -1) << "re-armed: the knob must meet index 10";
  EXPECT_EQ(s.caught, 0);
  EXPECT_EQ(ktake_index(&s, kTakeJump, &k, 127, 1, 5), 4);
  EXPECT_EQ(ktake_index(&s, kTakeJump, &k, 1, 1, 1), -1);
  ktake_wrote(&s, 0.25f);
  EXPECT_EQ(ktake_outside(&s, 0.5f), 0);
  clock_ms += 400;
  EXPECT_EQ(ktake_outside(&s, 0.25f), 0);
  EXPECT_EQ(ktake_outside(&s, 0.5f), 1);
  EXPECT_EQ(s.written, -1.0f);
}

TEST_F(Takeover, ArrowKeyChangesWithEachIndicator) {
  ktake_state a{}, b{};
  ktake_reset(&a, 0);
  ktake_reset(&b, 1);
  ktake_state* states[3] = {&a, &b, nullptr};
  EXPECT_EQ(ktake_arrow_key(states), 0);
  float out;
  a.last_knob = 0.40f;
  ktake_apply(&a, kTakePickup, 128, &out, 0.44f, 0.5f);   // +0.06
  b.last_knob = 0.9375f;
  ktake_apply(&b, kTakePickup, 128, &out, 0.875f, 0.375f);  // -0.5
  // Each state is one digit in base 131, and a null state is 0. The offset counts in 64ths, cut to
  // a whole number, plus 66 if positive or 1 if negative: 0.06 * 64 = 3.84 gives 3 + 66, and -0.5
  // gives 32 + 1.
  EXPECT_EQ(ktake_arrow_key(states), (3 + 66) * 17161 + (32 + 1) * 131);
}

TEST(KnobLabels, ValueFor400MsAfterATurnThenTheName) {
  knobval_use_clock(test_clock32);
  EXPECT_EQ(knobval_show(0), 1);
  EXPECT_EQ(knobval_key(), 0);
  knobval_turned(1);
  clock_ms += 399;
  EXPECT_EQ(knobval_show(1), 2);
  EXPECT_EQ(knobval_show(0), 1);
  EXPECT_EQ(knobval_show(3), 1);
  EXPECT_EQ(knobval_key(), 2);
  clock_ms += 1;
  EXPECT_EQ(knobval_show(1), 1);
  EXPECT_EQ(knobval_key(), 0);
  settings_set_value(SROW_knobvalues, 1);  // Always
  EXPECT_EQ(knobval_show(1), 0);
  EXPECT_EQ(knobval_key(), 8);
}

TEST(KnobLabels, ValueTextsAreCompacted) {
  // Zeros ending a fraction go, down to one decimal. The space after a number goes before a unit
  // or sign, but stays between two numbers and at the end of the text.
  const char* cases[][2] = {
      {"45.00 %", "45.0%"}, {"-6.0 dB", "-6.0dB"}, {"12.50", "12.5"}, {"100 Hz", "100Hz"}, {"2.10k", "2.1k"},
      {"1.05", "1.05"},     {"0.00", "0.0"},       {"A 1", "A 1"},    {"10 20", "10 20"}, {"Off", "Off"},
      {"7 ", "7 "},         {"4 x 1.50 s", "4x 1.5s"}, {"1 / 2.50", "1/ 2.5"},
  };
  for (const auto& c : cases) {
    char text[64];
    strcpy(text, c[0]);
    EXPECT_EQ(knobval_compact(text), strcmp(c[0], c[1]) != 0) << c[0];
    EXPECT_STREQ(text, c[1]) << c[0];
  }
}

TEST(KnobLabels, ShortNamesWhenTheFullNameLeavesTooLittleRoom) {
  EXPECT_STREQ(knobval_short_name("Feedback"), "Fdbk");
  EXPECT_STREQ(knobval_short_name("Mute Grp"), "Mute");
  EXPECT_EQ(knobval_short_name("Feedback Mix"), nullptr);
  // The full name wins when it fits, 40 in 40 included; otherwise the abbreviation, if that fits.
  // A set same flag gives the stock label even with room to spare.
  struct {
    int same;
    float name_width;
    int room;
    const char* abbr;
    float abbr_width;
    int kind;
  } cases[] = {
      {1, 10, 40, nullptr, 0, kLabelStock}, {0, 40, 40, nullptr, 0, kLabelFull}, {0, 55, 38, "Fdbk", 30, kLabelAbbr},
      {0, 55, 20, "Fdbk", 30, kLabelStock}, {0, 55, 38, nullptr, 0, kLabelStock},
  };
  for (const auto& c : cases)
    EXPECT_EQ(knobval_pick(c.same, c.name_width, c.room, c.abbr, c.abbr_width), c.kind) << c.name_width << " " << c.room;
}
