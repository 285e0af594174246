// Multi Select of Pad Mix strips on a clock and a Pad Mix the test plays.
#include "mixer/mselmix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "log_capture.h"

namespace {

// What was logged from its making on.
struct log_since {
  size_t at = log_text().size();
  std::string text() const { return log_text().substr(at); }
};

struct world {
  int64_t now = 0;
  int setting = 1, level = 0, focus = -1, padfx = 1, count = 128;
  uintptr_t owner = 0x1000;
  std::vector<std::pair<int, int>> picks;
  std::vector<void (*)()> posted;
  int dumps = 0;
};
world w;

const mselmix_env kEnv = {
    [] { return w.now; },
    [] { return w.setting; },
    [] { return w.level; },
    [](int) { return w.focus; },
    [](int, int* n) { return *n = w.count, w.owner; },
    [](int level, int item) { w.picks.push_back({level, item}); },
    [] { return w.padfx; },
    [] { w.dumps++; },
    [](void (*fn)()) { w.posted.push_back(fn); },
};

struct Mselmix : ::testing::Test {
  void SetUp() override {
    w = world{};
    mselmix_use(&kEnv);
  }
  void TearDown() override { mselmix_use(nullptr); }
  void run_posted() {
    auto jobs = w.posted;
    w.posted.clear();
    for (auto fn : jobs) fn();
  }
  // A hold of pad `pad` on item `item` for `ms` with PAD FX held, then its release.
  void hold(int item, int pad, int64_t ms) {
    mselmix_press(w.level, item, pad);
    w.now += ms;
    mselmix_tick();
    mselmix_release(pad);
  }
  void tap(int item, int pad) {
    mselmix_press(w.level, item, pad);
    mselmix_release(pad);
  }
  std::string mask_text(int level) {
    uint64_t m[2];
    mselmix_mask(level, m);
    return std::to_string(m[1]) + ":" + std::to_string(m[0]);
  }
};

}  // namespace

// A hold fires once it is longer than 999 ms: 999 does not, 1000 does, and a second one goes off.
TEST_F(Mselmix, OneSecondHoldSwitchesOnAndOff) {
  hold(5, 5, 999);
  EXPECT_EQ(mselmix_bar(0), 0);
  hold(5, 5, 1000);
  EXPECT_EQ(mselmix_bar(0), 1);
  EXPECT_EQ(mselmix_has(0, 5), 1);
  EXPECT_EQ(mselmix_has(1, 5), 0) << "another level";
  log_since log;
  hold(7, 7, 1000);
  EXPECT_EQ(mselmix_bar(0), 0);
  EXPECT_NE(log.text().find("mselmix: off (PAD FX + pad held, 1 items)\n"), std::string::npos) << log.text();
  hold(9, 9, 1000);
  EXPECT_EQ(mask_text(0), "0:512") << "a new on starts with the held item alone";
}

// PAD FX let go during the hold restarts the second on every tick.
TEST_F(Mselmix, PadFxReleasedRestartsTheSecond) {
  mselmix_press(0, 3, 3);
  w.now += 900;
  w.padfx = 0;
  mselmix_tick();
  w.padfx = 1;
  w.now += 900;
  mselmix_tick();
  EXPECT_EQ(mselmix_bar(0), 0);
  w.now += 200;
  mselmix_tick();
  EXPECT_EQ(mselmix_bar(0), 1);
}

// Taps toggle items, never the last one; an added item asks the UI thread for the focus once.
TEST_F(Mselmix, TapsToggle) {
  hold(2, 2, 1000);
  tap(2, 2);
  EXPECT_EQ(mselmix_bar(0), 1) << "the only item stays";
  tap(127, 15);
  tap(40, 8);
  EXPECT_EQ(mselmix_bar(0), 3);
  ASSERT_EQ(w.posted.size(), 1u) << "one focus request in flight";
  run_posted();
  EXPECT_EQ(w.picks, (std::vector<std::pair<int, int>>{{0, 127}}));
  tap(40, 8);
  EXPECT_EQ(mask_text(0), std::to_string(1ull << 63) + ":4");
  EXPECT_EQ(mselmix_step(0, 2, 1), 127);
  EXPECT_EQ(mselmix_step(0, 127, 5), 127) << "clamped at the end";
  EXPECT_EQ(mselmix_step(0, 2, -3), 2) << "clamped at the start";
  EXPECT_EQ(mselmix_step(0, 50, 1), 2) << "from outside: the lowest";
  EXPECT_EQ(mselmix_step(1, 2, 1), -1);
}

// At level Track an item not below the drum track count is ignored; a focus that is no item of
// the set is moved to the newest one.
TEST_F(Mselmix, TrackItemsAndFocus) {
  w.level = 1, w.count = 3;
  hold(1, 1, 1000);
  tap(3, 3);
  EXPECT_EQ(mselmix_bar(1), 1);
  tap(0, 0);
  EXPECT_EQ(mselmix_white(1, 0), 1);
  w.focus = 0;
  EXPECT_EQ(mselmix_white(1, 0), 0) << "the focus is not white";
  run_posted();
  w.picks.clear();
  w.focus = 2;
  mselmix_tick();
  run_posted();
  EXPECT_EQ(w.picks, (std::vector<std::pair<int, int>>{{1, 0}}));
  EXPECT_STREQ(mselmix_noun(1), "TRACKS");
}

// The end rules: the setting off, the level left, another owner.
TEST_F(Mselmix, EndRules) {
  struct {
    const char* reason;
    void (*change)();
  } cases[] = {
      {"Settings Off", [] { w.setting = 0; }},
      {"insert page left", [] { w.level = -1; }},
      {"owner changed", [] { w.owner = 0x2000; }},
      {"owner changed", [] { w.count = 64; }},
  };
  for (const auto& c : cases) {
    w = world{};
    hold(4, 4, 1000);
    ASSERT_EQ(mselmix_bar(0), 1);
    int version = mselmix_version();
    log_since log;
    c.change();
    mselmix_tick();
    EXPECT_EQ(mselmix_bar(0), 0) << c.reason;
    EXPECT_NE(mselmix_version(), version) << c.reason;
    EXPECT_NE(log.text().find(std::string("mselmix: off (") + c.reason), std::string::npos) << log.text();
  }
}

// "mmxget": words 3 to 0 of the mask, then the Pad Mix's dump.
TEST_F(Mselmix, LogPrintsTheHighWordFirst) {
  hold(0, 0, 1000);
  tap(100, 4);
  log_since log;
  mselmix_log();
  EXPECT_NE(log.text().find("mselmix: get on 1 level 0 page 0 focus -1 n 2 items 128 mask 000000100000000000000000"
                            "00000001\n"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(w.dumps, 1);
}
