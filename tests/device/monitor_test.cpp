// The status bar over the stock screen's top rows, and the xrun reports a user's log shows.
#include "tests/device/panel.h"

namespace {

constexpr rect kBar = {0, 0, 320, 13};
constexpr uint32_t kStockTop = 0x181c24;  // the stock screen's top band
constexpr int kStockTopPixels = 320 * 13 * 9 / 10;  // the band, but for the stock's own text in it

// Pixels of the bar's rows in the colour, of those within the text's span at x 4 to 30.
int xrun_text(const panel_image& img) {
  int n = 0;
  for (int y = 0; y < 13; y++)
    for (int x = 4; x < 30; x++) n += (img.at(x, y) >> 16) < 0x40;
  return n;
}

}  // namespace

TEST(StatusBar, TheSwitchFileShowsAndHidesTheBar) {
  device_run r = run_device({"flips 3", "put /tmp/brakmod.mon", "wait-log monitor: bar on", "flips 3",
                             "frame /tmp/on.png", "remove /tmp/brakmod.mon", "wait-log monitor: bar off", "flips 3",
                             "frame /tmp/off.png", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "monitor: init (flag /tmp/brakmod.mon)\n")) << r.log();
  EXPECT_TRUE(contains(r.log(), "monitor: mode 2\n")) << r.log();
  panel_image on = frame(r, "tmp/on.png"), off = frame(r, "tmp/off.png");
  // On's colours: black with grey labels and white values
  EXPECT_GT(count(on, kBar, 0x000000), 320 * 13 / 2);
  EXPECT_GT(count(on, kBar, 0xffffff) + count(on, kBar, 0xa6a6a6), 0);
  EXPECT_EQ(count(on, kBar, kStockTop), 0);
  EXPECT_GT(count(off, kBar, kStockTop), kStockTopPixels);
}

// Warn Only (the default): an xrun while the codec carries a tone shows the orange bar with
// "XRUN" for about 3 s.
TEST(StatusBar, AnXrunWithSoundShowsTheWarning) {
  device_run r = run_device({"tone 440", "audio 20", "xrun", "audio 5", "wait-log monitor: xrun with sound on",
                             "wait-log monitor: bar on", "flips 3", "frame /tmp/xrun.png", "wait-log monitor: bar off",
                             "flips 3", "frame /tmp/after.png", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  // the codec and the USB gadget both carry the tone: either may be the last loud stream
  EXPECT_TRUE(contains(r.log(), "monitor: xrun with sound on out ")) << r.log();
  EXPECT_TRUE(contains(r.log(), "monitor: bar on (dsp=")) << r.log();
  EXPECT_TRUE(contains(r.log(), " xrun=1)\n")) << r.log();
  panel_image shown = frame(r, "tmp/xrun.png"), after = frame(r, "tmp/after.png");
  EXPECT_EQ(shown.at(0, 0), 0xff7f00u);
  EXPECT_GT(count(shown, kBar, 0xff7f00), 320 * 13 / 2);
  EXPECT_GT(xrun_text(shown), 10) << "XRUN in black at x 4";
  EXPECT_GT(count(after, kBar, kStockTop), kStockTopPixels);
}

TEST(StatusBar, AnXrunInSilenceShowsNothing) {
  // a second xrun reported: the cycle that judged the first one has drawn all it would
  device_run r = run_device({"audio 20", "xrun", "audio 5", "wait-log monitor: xrun in silence (0 -> 1)", "xrun",
                             "audio 5", "wait-log monitor: xrun in silence (1 -> 2)", "flips 3",
                             "frame /tmp/silent.png", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.log(), "monitor: xrun in silence (0 -> 1), no bar\n")) << r.log();
  EXPECT_FALSE(contains(r.log(), "monitor: bar on")) << r.log();
  EXPECT_GT(count(frame(r, "tmp/silent.png"), kBar, kStockTop), kStockTopPixels);
}
