// The Split screen's rules: its duration and pad texts, the K1 halves, the stems' pads and the
// time left and bar of a running job on a clock the test drives.
#include "sample/splitui.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string duration(int64_t s, int left) {
  char t[48];
  splitui_duration(s, left, t, sizeof t);
  return t;
}

split_check outputs(std::initializer_list<int> pads, int new_track = 0, int track = 0) {
  split_check c{};
  for (int p : pads) c.pads[c.outputs++] = p;
  c.new_track = new_track, c.track = track;
  return c;
}
std::string list(const split_check& c) {
  char t[80];
  splitui_pad_list(c, t, sizeof t);
  return t;
}

}  // namespace

TEST(SplitUi, Durations) {
  struct row {
    int64_t s;
    int left;
    const char* want;
  } rows[] = {
      {72, 0, "Takes about 1 min 12 s"}, {180, 1, "About 3 min left"},   {0, 0, "Takes about 1 s"},
      {59, 1, "About 59 s left"},        {60, 0, "Takes about 1 min"},   {599, 1, "About 9 min 59 s left"},
      {600, 0, "Takes about 10 min"},    {629, 0, "Takes about 10 min"}, {630, 1, "About 11 min left"},
  };
  for (const row& r : rows) EXPECT_EQ(duration(r.s, r.left), r.want) << r.s;
}

TEST(SplitUi, PadLists) {
  EXPECT_EQ(list(outputs({3, 1, 0, 2})), "A01-A04");
  EXPECT_EQ(list(outputs({17, 16})), "B01-B02");
  EXPECT_EQ(list(outputs({5})), "A06");
  EXPECT_EQ(list(outputs({0, 2, 15})), "A01 A03 A16");
  EXPECT_EQ(list(outputs({0, 1, 2}, 1, 2)), "T03 A01-A03");  // a new track after track 2
  EXPECT_EQ(list(outputs({0, 4}, 1, 15)), "T16 A01 A05");
  EXPECT_EQ(list(outputs({})), "");
}

TEST(SplitUi, K1SwitchesOnCrossingTheMiddle) {
  int last = -1, quality = 0;
  struct step {
    int value, want;
  } steps[] = {{10, -1}, {70, 1}, {100, -1}, {127, -1}, {63, 0}, {0, -1}, {64, 1}};
  for (const step& s : steps) {
    int q = splitui_k1(s.value, &last, quality);
    EXPECT_EQ(q, s.want) << s.value;
    if (q >= 0) quality = q;
  }
  // the first turn into the half already chosen changes nothing
  last = -1;
  EXPECT_EQ(splitui_k1(100, &last, 1), -1);
}

TEST(SplitUi, APadMovesBetweenStems) {
  int32_t t[4] = {};
  splitui_take_pad(t, 0, 5);  // Drums on A06
  EXPECT_EQ(t[0], 6);
  splitui_take_pad(t, 1, 5);  // then Bass: Drums back to automatic
  EXPECT_EQ(t[0], 0);
  EXPECT_EQ(t[1], 6);
  splitui_take_pad(t, 3, 127);
  EXPECT_EQ(t[3], 128);
  splitui_take_pad(t, 2, 128);  // no such pad
  splitui_take_pad(t, 4, 3);    // no such row
  EXPECT_EQ(t[2], 0);
  EXPECT_EQ(t[1], 6);
}

// From the estimate (100 s), then from the progress: the time left never grows, the bar never
// shrinks, and a new job starts both again.
TEST(SplitUi, TimeLeftAndBar) {
  splitui_model m;
  splitui_model_step(&m, 1000, 1000, 100, 0, 0);
  EXPECT_EQ(m.shown, 100);
  EXPECT_EQ(m.bar, 0);
  splitui_model_step(&m, 1000, 11000, 100, 0, 0);  // 10 s in, no progress yet
  EXPECT_EQ(m.shown, 90);
  int bar = m.bar;
  EXPECT_GT(bar, 0);
  splitui_model_step(&m, 1000, 21000, 100, 10, 100);  // the first value
  EXPECT_EQ(m.shown, 80);
  splitui_model_step(&m, 1000, 31000, 100, 20, 100);  // 10 done in 10 s: 80 left
  EXPECT_EQ(m.shown, 80);
  splitui_model_step(&m, 1000, 41000, 100, 60, 100);  // 50 in 20 s: 40 left at this rate
  EXPECT_EQ(m.shown, 16);
  splitui_model_step(&m, 1000, 51000, 100, 60, 100);  // no news: the projection from the last value
  EXPECT_EQ(m.shown, 6);
  splitui_model_step(&m, 1000, 52000, 100, 61, 100);  // slower now: it does not grow again
  EXPECT_EQ(m.shown, 6);
  EXPECT_GE(m.bar, bar);
  splitui_model_step(&m, 1000, 200000, 100, 61, 100);
  EXPECT_EQ(m.shown, 1);
  EXPECT_LE(m.bar, 238);
  splitui_model_step(&m, 500000, 500000, 30, 0, 0);  // the next job
  EXPECT_EQ(m.shown, 30);
  EXPECT_EQ(m.bar, 0);
}

// The running pages: the progress track and its fill while the job prepares, splits or loads
// (the fill kept to the 240-pixel track), none once it is done or failed.
TEST(SplitUi, TheProgressBarShowsOnlyWhileAJobRuns) {
  struct {
    int phase, bar, filled;  // filled: pixels of fill, -1 no bar at all
  } cases[] = {{kSplitPreparing, 0, 0},  {kSplitSplitting, 120, 120}, {kSplitLoading, 300, 240},
               {kSplitDone, 120, -1},    {kSplitMessage, 120, -1}};
  std::vector<uint32_t> px(kSplituiW * kSplituiH);
  for (auto c : cases) {
    splitui_view v{};
    v.phase = c.phase, v.bar = c.bar, v.left_s = 40, v.stems = 15;
    v.started = outputs({5});
    v.started.masks[0] = 2;
    splitui_draw(px.data(), v);
    const uint32_t* row = &px[size_t(180 - kSplituiTop) * kSplituiW];
    for (int x : {39, 40, 40 + c.bar - 1, 40 + c.bar, 279, 280}) {
      uint32_t want = 0;
      if (c.filled >= 0 && x >= 40 && x < 280) want = x < 40 + c.filled ? 0xF97316u : 0x45454Du;
      if (x >= 0 && x < kSplituiW) EXPECT_EQ(row[x], want) << c.phase << " at x " << x;
    }
  }
}
