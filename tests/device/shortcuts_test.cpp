// SHIFT+pad shortcuts on the simulated device: a pad set to Count-In plays the stock's own
// SHIFT+PAD 4, and PLAY's count-in question gets the library's answer.
#include "tests/device/device.h"

namespace {
const char* const kConf = "printf 'shiftpad2=2\\nshiftpad3=8\\n' > /media/VAZSD/brakmod.conf";
}

// SHIFT+PAD 2 reaches the stock as PAD 4 pressed, pressed harder and released, even with SHIFT
// let go first; SHIFT+PAD 4 itself stays the stock's.
TEST(Shortcuts, CountInOnAnotherPadReachesTheStockAsPad4) {
  device_options opt;
  opt.pre = {kConf};
  device_run r = run_device({"wait-log trksel_pad: capture installed", "wait-log settings: loaded", "note 49 127",
                             "pad 1 100", "pad-pressure 1 50", "note 49 0", "pad 1 0", "trace", "note 49 127",
                             "pad 3 90", "pad 3 0", "note 49 0", "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "note 49 127\npad 3 100\ncount-in\npad-pressure 3 50\nnote 49 0\npad 3 0\ntrace end\n"
                              "note 49 127\npad 3 90\ncount-in\npad 3 0\nnote 49 0\ntrace end\n"))
      << r.out;
  EXPECT_TRUE(contains(r.log(), "shortcuts: Count-In on SHIFT+PAD 2 -> stock pad 4\n")) << r.log();
}

// SHIFT+PAD 3 set to Tuner opens it and closes it again; the pad never sounds.
TEST(Shortcuts, TunerOpensAndClosesWithoutSounding) {
  device_options opt;
  opt.pre = {kConf};
  device_run r = run_device({"wait-log trksel_pad: capture installed", "wait-log settings: loaded", "note 49 127",
                             "pad 2 100", "pad 2 0", "wait-log tuner: open", "pad 2 100", "pad 2 0",
                             "wait-log tuner: close", "note 49 0", "trace", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.out, "note 49 127\nnote 49 0\ntrace end\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "shortcuts: Tuner on SHIFT+PAD 3\n")) << r.log();
}

// PLAY asks whether to count in: the stock's own setting says no, "Count-In at Start" (On by
// default) says yes, and the library's answer is the one the stock gets.
TEST(Shortcuts, PlayCountsInAsTheLibrarySettingSays) {
  device_run r = run_device({"wait-log countin_start: call hook installed", "note 82 127", "note 82 0", "trace",
                             "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "note 82 127\nplay count-in 1\nnote 82 0\ntrace end\n")) << r.out;
  EXPECT_TRUE(contains(r.log(), "shortcuts: Count-In at start 1 (stock settings 0)\n")) << r.log();
  device_options stock;
  stock.mod = false;
  device_run plain = run_device({"note 82 127", "trace", "quit"}, stock);
  EXPECT_TRUE(contains(plain.out, "play count-in 0\n")) << plain.out;
}
