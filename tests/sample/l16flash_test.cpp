// The pad flash's pass: the walk of an ordered event list, the scan windows (plain, at a wrap,
// after a stop), the 100 ms deadlines, the second switch-off, mode and track changes, silence.
#include <gtest/gtest.h>

#include <cstddef>
#include <set>
#include <utility>
#include <vector>

#include "core/builds/layout.h"
#include "sample/l16flash.h"

namespace {

namespace L = stock_layout;

struct Rec {
  int64_t tick;
  uint8_t kind, flag, varkind, r0;
  float velocity;
  uint16_t varmask;
  uint8_t var[16];
  uint8_t tag[2];
  float value;
  int64_t length;
  uint8_t note, r2, play, r3;
  int32_t param;  // the tests' 16 Levels pad
};
static_assert(sizeof(Rec) == L::ev_size && offsetof(Rec, velocity) == L::ev_velocity &&
              offsetof(Rec, varmask) == L::ev_varmask && offsetof(Rec, var) == L::ev_varbytes &&
              offsetof(Rec, note) == L::ev_note);
struct ByTick {
  bool operator()(const Rec& a, const Rec& b) const { return a.tick < b.tick; }
};
// An event list as the stock lays it out: the tree's header and count where the clip keeps them.
struct FakeList {
  unsigned char head[L::clip_evheader - L::evset_header];
  std::multiset<Rec, ByTick> events;
};
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(FakeList, events) + L::evset_header == L::clip_evheader &&
              offsetof(FakeList, events) + L::evset_size == L::clip_evcount);

constexpr int kNote = 37;

Rec note(int64_t tick, int pad, int n = kNote, float velocity = 0.5f) {
  Rec r{};
  r.tick = tick, r.kind = 3, r.velocity = velocity, r.note = uint8_t(n), r.param = pad;
  return r;
}
Rec sliced(int64_t tick, int slice) {
  Rec r = note(tick, -1);
  r.varmask = 1u << 15, r.var[15] = uint8_t(slice);
  return r;
}

std::vector<std::pair<int, int>> calls;  // (pad, on), 16 Levels then chop
int level(uintptr_t, uintptr_t record) { return reinterpret_cast<const Rec*>(record)->param; }
int flash16(int pad, int on) {
  calls.push_back({pad, on});
  return pad <= 15;
}
int chop_repaint(int pad) {
  calls.push_back({100 + pad, l16flash_chop_lit(pad)});
  return 1;
}
const l16flash_ops kOps{level, flash16, chop_repaint};

struct Flash : testing::Test {
  FakeList list;
  l16flash_view v{};
  void SetUp() override {
    l16flash_reset_for_tests();
    calls.clear();
    v.playing = 1, v.l16 = 0x1000, v.l16_on = 1, v.chop_pad = -1, v.sequencer = 1;
    v.sequence = 0x2000, v.track = 0x3000, v.drum = 1, v.sample_shown = 1;
    v.loop_start = 0, v.loop_end = 4 * 3840, v.note = kNote, v.events = uintptr_t(&list);
  }
  void pass(int64_t playhead, int64_t now) {
    v.playhead = playhead, v.now_ms = now;
    l16flash_pass(v, kOps, 0);
  }
  std::vector<std::pair<int, int>> take() { return std::exchange(calls, {}); }
};

void collect(uintptr_t record, void* out) {
  static_cast<std::vector<int64_t>*>(out)->push_back(reinterpret_cast<const Rec*>(record)->tick);
}

TEST_F(Flash, WalkVisitsTheWindowInTickOrder) {
  for (int64_t t : {400, 0, 300, 100, 200, 200, 500}) list.events.insert(note(t, 0));
  std::vector<int64_t> seen;
  EXPECT_EQ(l16flash_walk(uintptr_t(&list), 150, 450, collect, &seen), 4);
  EXPECT_EQ(seen, (std::vector<int64_t>{200, 200, 300, 400}));
  seen.clear();
  EXPECT_EQ(l16flash_walk(uintptr_t(&list), 600, 900, collect, &seen), 0);
  EXPECT_EQ(l16flash_walk(uintptr_t(&list), 0, 10000, collect, &seen), 7);  // past the last: the header ends it
  FakeList empty;
  EXPECT_EQ(l16flash_walk(uintptr_t(&empty), 0, 10000, collect, &seen), 0);
  EXPECT_EQ(l16flash_walk(0, 0, 10, collect, &seen), -1);
}

TEST_F(Flash, ANoteFlashesItsPadFor100MsAndIsSwitchedOffTwice) {
  list.events.insert(note(480, 4));
  list.events.insert(note(490, 6, kNote + 1));        // another pad's note
  list.events.insert(note(495, 7, kNote, 0.0f));      // no velocity
  pass(0, 1000);
  pass(500, 1030);
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{4, 1}}));
  pass(560, 1129);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(l16flash_pending(), 1);
  pass(620, 1130);
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{4, 0}}));
  pass(680, 1160);
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{4, 0}}));
  EXPECT_EQ(l16flash_pending(), 0);
  pass(740, 1190);
  EXPECT_TRUE(take().empty());
}

TEST_F(Flash, AtALoopWrapBothEndsOfTheLoopFlash) {
  v.loop_start = 3840, v.loop_end = 2 * 3840;
  pass(7500, 0);
  list.events.insert(note(7600, 1));   // before the loop end
  list.events.insert(note(3850, 2));   // after the loop start
  list.events.insert(note(4000, 3));   // past the playhead
  list.events.insert(note(7000, 9));   // before the last tick
  pass(3900, 30);
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{1, 1}, {2, 1}}));
  EXPECT_EQ(l16flash_last_tick(), 3900);
}

TEST_F(Flash, StopEndsAllAndARestartScansFromTheStopTickWithinABar) {
  list.events.insert(note(1100, 5));
  list.events.insert(note(900, 8));
  pass(800, 0);
  pass(950, 30);
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{8, 1}}));
  v.playing = 0;
  l16flash_save_stop(1000);
  pass(1000, 60);  // stopped: ended at once
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{8, 0}}));
  v.playing = 1;
  pass(1200, 2000);  // the scan from the stop tick, then the second switch-off
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{5, 1}, {8, 0}}));

  // a stop tick more than a bar back: the scan begins at the playhead
  l16flash_reset_for_tests();
  calls.clear();
  l16flash_save_stop(1000);
  pass(1000 + 3841 + 5000, 3000);
  pass(1000 + 3841 + 5010, 3030);
  EXPECT_TRUE(take().empty());
}

// Stopped and started again between two passes: the poller saved the stop tick, but no pass saw
// the transport stopped, so the last tick is still the one before the stop.
TEST_F(Flash, AStopNoPassSawStillRestartsFromTheStopTick) {
  list.events.insert(note(1000, 5));
  v.silent = 1;
  pass(1100, 0);
  v.silent = 0;
  l16flash_save_stop(900);
  pass(1100, 30);
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{5, 1}}));
  EXPECT_EQ(l16flash_stop_tick(), -1);
  pass(1100, 60);  // no stop since: no second scan
  EXPECT_TRUE(take().empty());
}

TEST_F(Flash, AStartNearTheSequenceStartScansFromZero) {
  v.loop_start = 1000;
  list.events.insert(note(0, 3));
  pass(200, 0);
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{3, 1}}));
}

TEST_F(Flash, SwitchingTo16LevelsToChopClearsTheOldFlashesFirst) {
  list.events.insert(note(100, 2));
  list.events.insert(sliced(300, 9));  // slice byte 9: pad 5
  pass(0, 0);
  pass(200, 30);
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{2, 1}}));
  v.l16_on = 0, v.chop_pad = 11;
  pass(400, 60);  // the old flash ends, nothing new
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{2, 0}}));
  EXPECT_EQ(l16flash_mode(), 0);
  pass(420, 90);  // switched off once more, then the chop mode scans on
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{2, 0}, {105, 1}}));
  EXPECT_EQ(l16flash_mode(), 1);
  EXPECT_TRUE(l16flash_chop_lit(5));
  list.events.insert(sliced(440, 0));  // slice byte 0: pad 0
  pass(450, 120);
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{100, 1}}));
  pass(460, 220);
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{100, 0}, {105, 0}}));
  EXPECT_FALSE(l16flash_chop_lit(5));
}

TEST_F(Flash, MutedStartsNoFlashAndAPadBeyondTheSwitchGetsNoDeadline) {
  list.events.insert(note(100, 2));
  list.events.insert(note(300, 3));
  list.events.insert(note(500, 20));  // beyond the 16 pads: refused
  pass(0, 0);
  v.silent = 1;
  pass(400, 10);
  EXPECT_TRUE(take().empty());
  v.silent = 0;
  pass(600, 20);
  EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{20, 1}}));
  EXPECT_EQ(l16flash_pending(), 0);
}

TEST_F(Flash, AFailedConditionEndsTheFlashesAtOnce) {
  const l16flash_view lit = v;
  for (int l16flash_view::*field : {&l16flash_view::padmix_open, &l16flash_view::step_edit, &l16flash_view::secondary,
                                    &l16flash_view::sample_shown, &l16flash_view::drum, &l16flash_view::sequencer}) {
    l16flash_reset_for_tests();
    calls.clear();
    v = lit;
    list.events = {note(100, 2)};
    pass(0, 0);
    pass(200, 30);
    v.*field = !(v.*field);
    pass(230, 40);
    EXPECT_EQ(take(), (std::vector<std::pair<int, int>>{{2, 1}, {2, 0}}));
    EXPECT_EQ(l16flash_last_tick(), -1);
  }
}

TEST_F(Flash, ATrackChangeSkipsToThePlayhead) {
  list.events.insert(note(300, 2));
  pass(0, 0);
  pass(100, 30);
  v.track = 0x3100;
  pass(400, 60);
  pass(500, 90);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(l16flash_last_tick(), 500);
}

TEST(FlashChop, SlicePad) {
  Rec r = note(0, 0);
  EXPECT_EQ(l16flash_chop_pad_of(uintptr_t(&r)), -1);
  for (auto [slice, pad] : {std::pair{0, 0}, {1, 1}, {2, 1}, {9, 5}, {255, 128}}) {
    r = sliced(0, slice);
    EXPECT_EQ(l16flash_chop_pad_of(uintptr_t(&r)), pad) << slice;
  }
}

}  // namespace
