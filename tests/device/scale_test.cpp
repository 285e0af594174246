// Scale mode on the simulated device: the 16 Levels button pressed once more while the type is
// Tune turns it on (popup "16 Level" / "Scale", the type stays Tune), the 16 Levels pads then
// play the degrees of the scale, and the next press leaves it and lets the stock cycle on.
#include "tests/device/device.h"

namespace {

// The owner's counter: one for each cycle the stock ran, one off for the press Scale mode took;
// stock 1.3.0's owner keeps none.
#ifdef DEVICE_STOCK_130
const char kAfterEntry[] = "l16 on=1 type=1 source=0 counter=0\n";
#else
const char kAfterEntry[] = "l16 on=1 type=1 source=0 counter=1\n";
#endif

struct ScaleCase {
  const char* conf;
  std::vector<int> tunes;  // of pads 0, 1, ...
};

device_run run_scale(const ScaleCase& c, std::vector<std::string> then) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj",
             std::string("printf '") + c.conf + "\\n' > /media/VAZSD/brakmod.conf"};
  std::vector<std::string> steps = {kScreensFound, kSetterFound, kPopupsReady, "project-load /data/p.xpj",
                                    "select-pad 0", "current-pad 0", "l16 button", "l16 button", "l16 button",
                                    "until objects ~ popup \"16 Level\" \"Scale\"", "trace"};
  for (size_t pad = 0; pad < c.tunes.size(); pad++) steps.push_back("l16-pad " + std::to_string(pad) + " 100");
  steps.push_back("trace");
  steps.insert(steps.end(), then.begin(), then.end());
  steps.push_back("quit");
  return run_device(steps, opt);
}

TEST(Scale, TheSixteenLevelsPadsPlayTheScale) {
  const ScaleCase cases[] = {
      {"scalekey=0\\nscaletype=1", {0, 2, 4, 5, 7, 9, 11, 12, 14, 16, 17, 19, 21, 23, 24, 26}},  // C Major
      {"scalekey=9\\nscaletype=2", {-3, -1, 0, 2, 4, 5, 7, 9}},                                   // A minor
  };
  for (const ScaleCase& c : cases) {
    device_run r = run_scale(c, {});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
    EXPECT_TRUE(contains(r.out, kAfterEntry)) << "Scale keeps type Tune\n" << r.out;
    for (int t : c.tunes)
      EXPECT_TRUE(contains(r.out, "pad-event 36 100 tune=" + std::to_string(t) + " slice=-1 src=0x7ffffffd\n"))
          << c.conf << ": tune " << t << "\n" << r.out;
    EXPECT_TRUE(contains(r.log(), "scale: on\n")) << r.log();
  }
}

TEST(Scale, TheNextPressLeavesScaleModeAndTheStockCyclesOn) {
  device_run r = run_scale({"scalekey=0\\nscaletype=1", {}}, {"l16 button", "l16-pad 4 100", "trace"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "l16 on=1 type=2 ")) << r.out;
  EXPECT_TRUE(contains(r.log(), "scale: off\n")) << r.log();
  // outside Scale mode the stock's own mapping gives no tune
  EXPECT_TRUE(contains(r.out, "pad-event 36 100 tune=0 slice=-1 src=0x7ffffffd\n")) << r.out;
  EXPECT_FALSE(contains(r.out, "tune=7 ")) << r.out;
}

// On the Sample screen the knob panel labels the scale, B2 keeps the grid of the pads' notes on
// screen (C Major in C from the default root C3: C3 D3 E3 F3 along the bottom row), and the encoder steps
// the focused value without wrapping.
TEST(Scale, ThePageShowsTheGridAndThePanel) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj",
             "printf 'scalekey=0\\nscaletype=1\\n' > /media/VAZSD/brakmod.conf"};
  device_run r = run_device({kScreensFound, kSetterFound, kPopupsReady, "project-load /data/p.xpj", "select-pad 0",
                             "current-pad 0", "note 6 127", "note 6 0", "l16 button", "l16 button", "l16 button",
                             "mod-page-text Key: C (C3)|Major|Octave: 0", "note 13 127", "note 13 0",
                             "mod-page-text C3|D3|E3|F3|C5|D5", "cc 100 1", "mod-page-text Key: C# (C3)", "cc 100 127",
                             "cc 100 127", "mod-page-text Key: C (C3)|C3|D3", "put /tmp/brakmod.cmd keyget", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_FALSE(contains(r.out, "Key: B")) << "key C does not wrap down to B\n" << r.out;
}

}  // namespace
