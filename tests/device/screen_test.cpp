// The screen a user sees: regions shown through the library over the stock frames, on the
// simulated display's panel (which changes only at commits and inside dirty rectangles).
#include <regex>

#include "tests/device/panel.h"

namespace {

constexpr rect kRegion13 = {118, 15, 84, 18};  // a plain region over the stock screen's top
constexpr int kArea13 = 84 * 18;

}  // namespace

TEST(Screen, RegionAppearsOverTheStockScreenAndLeavesNoTrace) {
  device_run r = run_device({"flips 3", "region 13 ff0000", "flips 3", "frame /tmp/shown.png", "region 13 off",
                             "flips 3", "frame /tmp/hidden.png", "flips 20", "display", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  panel_image shown = frame(r, "tmp/shown.png"), hidden = frame(r, "tmp/hidden.png");
  ASSERT_EQ(shown.w, 320);
  ASSERT_EQ(shown.h, 240);
  EXPECT_EQ(count(shown, kRegion13, 0xff0000), kArea13);
  EXPECT_EQ(count(hidden, kRegion13, 0xff0000), 0);
  // around the region, the stock screen as the stock drew it
  EXPECT_EQ(shown.at(kRegion13.x - 1, kRegion13.y), hidden.at(kRegion13.x - 1, kRegion13.y));
  EXPECT_EQ(shown.at(4, 230), hidden.at(4, 230));
  std::string log = r.log();
#ifdef DEVICE_STOCK_130
  // stock 1.3.0 flips its frames: the library never met an atomic request
  EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(display frames=\d+ stale=0 failed=0 test-only=0 )"))) << r.out;
  EXPECT_FALSE(contains(log, "overlay: FB_ID prop=")) << log;
#else
  // the stock never got a buffer back with overlay pixels in it; test-only commits composed nothing
  EXPECT_TRUE(std::regex_search(
      r.out,
      std::regex(R"(display frames=\d+ stale=0 failed=0 test-only=[1-9]\d* test-only-foreign=0 framebuffers=3)")))
      << r.out;
  EXPECT_TRUE(contains(log, "overlay: FB_ID prop=17\n")) << log;
#endif
  EXPECT_TRUE(contains(log, "overlay: init (mon 0,0 320x13, set 0,13 320x227)\n")) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(overlay: track fb=\d+ 320x240 pitch=1280\n)"))) << log;
  EXPECT_FALSE(contains(log, "font init failed")) << log;
}

#ifndef DEVICE_STOCK_130  // stock 1.3.0 makes no test-only commits
TEST(Screen, TestOnlyCommitsComposeNothing) {
  device_run r = run_device({"flips 3", "region 13 00ff00", "flips 24", "frame /tmp/f.png", "display", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count(frame(r, "tmp/f.png"), kRegion13, 0x00ff00), kArea13) << "real commits carry the region";
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.out, m, std::regex(R"(test-only=(\d+) test-only-foreign=(\d+))"))) << r.out;
  EXPECT_GE(std::stoi(m[1]), 3);
  EXPECT_EQ(m[2], "0");
}
#endif

TEST(Screen, WithCommitsStoppedRegionsReachThePanelThroughDirtyRectangles) {
  device_run r = run_device({"flips 3", "commits off", "region 13 0000ff", "frame /tmp/shown.png",
                             "region 13 off", "frame /tmp/hidden.png", "commits on", "flips 3", "display", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(count(frame(r, "tmp/shown.png"), kRegion13, 0x0000ff), kArea13);
  EXPECT_EQ(count(frame(r, "tmp/hidden.png"), kRegion13, 0x0000ff), 0);
  EXPECT_TRUE(contains(r.out, " stale=0 ")) << r.out;
}

TEST(Screen, MessagePopupTakesEveryRegionOffAndBackOn) {
  // with commits stopped only the overlay thread can take the regions off the shown frame
  device_run r = run_device({"wait-log context: Message popup @", "region 13 ff00ff", "flips 3", "commits off",
                             "popup on", until_panel_shows(kRegion13, 0xff00ff, 0), "frame /tmp/popup.png",
                             "popup off", until_panel_shows(kRegion13, 0xff00ff, kArea13), "frame /tmp/closed.png", "commits on", "popup on", "flips 6", "frame /tmp/committed.png",
                             "popup off", "flips 6", "frame /tmp/after.png", "display", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "error")) << r.out;
  EXPECT_EQ(count(frame(r, "tmp/popup.png"), kRegion13, 0xff00ff), 0);
  EXPECT_EQ(count(frame(r, "tmp/closed.png"), kRegion13, 0xff00ff), kArea13);
  panel_image committed = frame(r, "tmp/committed.png");
  EXPECT_EQ(count(committed, kRegion13, 0xff00ff), 0) << "frames committed under the popup carry no region";
  EXPECT_GT(count(committed, {42, 82, 236, 76}, 0x181818), 0) << "the stock popup is on the panel";
  EXPECT_EQ(count(frame(r, "tmp/after.png"), kRegion13, 0xff00ff), kArea13);
  EXPECT_TRUE(contains(r.out, " stale=0 ")) << r.out;
}

TEST(Screen, DebugTimesEveryFiftiethComposedCommit) {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  device_run r = run_device({"flips 70", "quit"}, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string log = r.log();
  std::regex line(R"(overlay: time n=50 draw \d+/\d+ commit \d+/\d+ held \d+/\d+ us \(mean/max\)\n)");
  EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator()), 1) << log;
}
