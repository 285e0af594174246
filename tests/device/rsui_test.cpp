// The Resample screen's additions on the device: the stock title without "Seq", B2 for Pad mode,
// the printing line and the tail corner, the encoder on the tail.
#include "tests/device/device.h"

TEST(ResampleScreen, B2PicksPadModeWithItsPrintingLineAndTail) {
  device_run r = run_device({kScreensFound, "wait-log rsui: init", "go ResampleScreen", "until objects ~ shown ResampleScreen",
                             "mod-page-text Resample", "until call context_resample_active ~ -> 1", "note 13 127", "note 13 0",
                             "until call settings_resample_pad ~ -> 1",
                             "mod-page-text Print Pad FX: On  Knob FX: On|Tail|2 s", "cc 100 3", "mod-page-text 5 s",
                             "note 14 127", "note 14 0", "until call settings_resample_pad ~ -> 0", "quit"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "rsui: title -> \"Resample\"\n")) << r.log();
  EXPECT_FALSE(contains(page_text(r, 0), "Resample Seq")) << page_text(r, 0);
  EXPECT_TRUE(contains(r.log(), "rsui: init (mode Seq)\n")) << r.log();
}
