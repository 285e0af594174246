// Sequence pads: the poll's refills while the SEQ pad mode is open, the proxies the stock paint
// reads, the load fill and the colours.
#include "sequencer/seqpads.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr size_t kSeqSize = 1176, kUsedByte = 200;

// A project of 128 sequence slots (null past the count) and two tracks; events[s][t] per track.
struct fake_project {
  int count = 40;
  int64_t events[128][2] = {};
  uintptr_t seq(int i) { return i < count ? uintptr_t(0x100000 + 0x1000 * i) : 0; }
} project;
bool have_project = true;

struct fake_mode {
  int open = 0;
  uint32_t colours[3] = {};
} mode;

int bank_now;
int64_t clock_ms;
std::vector<void (*)(void*)> posted;
int paints;

seqpads_stock table() {
  seqpads_stock s{};
  s.mode_open = [](uintptr_t m) { return reinterpret_cast<fake_mode*>(m)->open; };
  s.mode_project = [](uintptr_t) { return have_project ? reinterpret_cast<uintptr_t>(&project) : uintptr_t(0); };
  s.project = [] { return have_project ? reinterpret_cast<uintptr_t>(&project) : uintptr_t(0); };
  s.sequence_at = [](uintptr_t p, int i) { return reinterpret_cast<fake_project*>(p)->seq(i); };
  s.sequence_count = [](uintptr_t p) { return reinterpret_cast<fake_project*>(p)->count; };
  s.tracks = [](uintptr_t, uintptr_t* out, int) {
    out[0] = 0;
    out[1] = 1;
    return 2;
  };
  s.events = [](uintptr_t seq, uintptr_t track) { return project.events[(seq - 0x100000) / 0x1000][track]; };
  s.bank = [] { return bank_now; };
  s.post = [](void (*run)(void*)) {
    posted.push_back(run);
    return 0;
  };
  s.paint = [](uintptr_t) { paints++; };
  s.mode_colours = [](uintptr_t m, uint32_t a, uint32_t b, uint32_t c) {
    auto* f = reinterpret_cast<fake_mode*>(m);
    f->colours[0] = a, f->colours[1] = b, f->colours[2] = c;
  };
  s.now_ms = [] { return clock_ms; };
  return s;
}

// Runs the posted refills, as the UI thread would.
void run_ui() {
  auto runs = posted;
  posted.clear();
  for (auto run : runs) run(nullptr);
}

bool lit(int i) {
  auto at = reinterpret_cast<const unsigned char*>(seqpads_proxy(reinterpret_cast<uintptr_t>(&project), i));
  return at[kUsedByte] == 1;
}

struct SeqPads : ::testing::Test {
  void SetUp() override {
    project = fake_project{};
    have_project = true;
    mode = fake_mode{};
    bank_now = 0;
    clock_ms = 1000000;
    posted.clear();
    paints = 0;
    seqpads_use(table(), kSeqSize, kUsedByte);
    // forget the last test's poll: a closed mode, and no refill in flight
    seqpads_mode_seen(reinterpret_cast<uintptr_t>(&mode));
    seqpads_poll();
    seqpads_mode_seen(0);
    seqpads_refill();
    posted.clear();
  }
};

TEST_F(SeqPads, NothingBeforeTheStockPaintedOnce) {
  seqpads_poll();
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(seqpads_open(), 0);
  seqpads_mode_seen(reinterpret_cast<uintptr_t>(&mode));
  mode.open = 1;
  EXPECT_EQ(seqpads_open(), 1);
}

TEST_F(SeqPads, RefillsLightUsedSequencesAndRepaintOnTheUiThread) {
  seqpads_loaded();  // every sequence empty: nothing lit
  run_ui();
  seqpads_mode_seen(reinterpret_cast<uintptr_t>(&mode));
  mode.open = 1;
  seqpads_poll();  // opened after a load: a full refill with a repaint
  ASSERT_EQ(posted.size(), 1u);
  run_ui();
  EXPECT_EQ(paints, 1);
  // a first event in the shown bank lights at the next tick refill; one in bank 3 through the
  // rotating cursor, within 128 / 16 refills
  project.events[3][1] = 1;
  project.events[35][0] = 2;
  project.events[100][0] = 1;  // past the count
  clock_ms += 200;
  seqpads_poll();
  run_ui();
  EXPECT_TRUE(lit(3));
  EXPECT_FALSE(lit(4));
  EXPECT_EQ(paints, 2);  // something changed
  for (int n = 0; n < 8 && !lit(35); n++) {
    clock_ms += 200;
    seqpads_poll();
    run_ui();
  }
  EXPECT_TRUE(lit(35));
  EXPECT_FALSE(lit(100)) << "past the count";
  // the paint's call gives the mode object the colours
  seqpads_paint_call(reinterpret_cast<uintptr_t>(&project), 3);
  EXPECT_EQ(mode.colours[0], 0xFF00FFu);
  EXPECT_EQ(mode.colours[1], 0x1F001Fu);
  // nothing changed: no repaint; within 200 ms no post at all
  int before = paints;
  clock_ms += 200;
  seqpads_poll();
  run_ui();
  EXPECT_EQ(paints, before);
  clock_ms += 50;
  seqpads_poll();
  EXPECT_TRUE(posted.empty());
}

TEST_F(SeqPads, ABankSwitchRefillsAllAndRepaints) {
  seqpads_mode_seen(reinterpret_cast<uintptr_t>(&mode));
  mode.open = 1;
  seqpads_poll();
  run_ui();
  int before = paints;
  bank_now = 2;
  clock_ms += 30;  // at once, not after 200 ms
  seqpads_poll();
  ASSERT_EQ(posted.size(), 1u);
  run_ui();
  EXPECT_EQ(paints, before + 1);
}

TEST_F(SeqPads, ABankSwitchRidesOnATickRefillInFlight) {
  seqpads_mode_seen(reinterpret_cast<uintptr_t>(&mode));
  mode.open = 1;
  seqpads_poll();
  run_ui();
  int before = paints;
  clock_ms += 200;
  seqpads_poll();  // a tick refill, not yet run
  ASSERT_EQ(posted.size(), 1u);
  bank_now = 1;
  clock_ms += 30;
  seqpads_poll();
  EXPECT_EQ(posted.size(), 1u) << "no second post while one is in flight";
  run_ui();
  EXPECT_EQ(paints, before + 1) << "the refill in flight became a full one with a repaint";
}

TEST_F(SeqPads, AStuckRefillIsPostedAgainAfterTwoSeconds) {
  seqpads_mode_seen(reinterpret_cast<uintptr_t>(&mode));
  mode.open = 1;
  seqpads_poll();
  ASSERT_EQ(posted.size(), 1u);
  posted.clear();  // the UI thread never ran it
  clock_ms += 1999;
  seqpads_poll();
  EXPECT_TRUE(posted.empty());
  clock_ms += 1;
  seqpads_poll();
  EXPECT_EQ(posted.size(), 1u);
}

TEST_F(SeqPads, WithoutAProjectALoadLightsAll) {
  project.events[5][0] = 1;
  seqpads_loaded();
  EXPECT_TRUE(lit(5));
  EXPECT_FALSE(lit(6));
  have_project = false;
  seqpads_loaded();
  EXPECT_TRUE(lit(6));
}

TEST_F(SeqPads, ColoursKeepTheLow24Bits) {
  seqpads_set_colours(0x12345678, 0xFF000001);
  EXPECT_EQ(seqpads_cur_rgb(), 0x345678u);
  EXPECT_EQ(seqpads_used_rgb(), 0x000001u);
  seqpads_set_colours(0xFF00FF, 0x1F001F);
}

}  // namespace
