// The Resample screen's additions on the device: the stock title without "Seq", B2 for Pad mode,
// the printing line and the tail corner, the encoder on the tail; their reference image.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {
const std::vector<std::string> kPadMode = {kScreensFound, "wait-log rsui: init", "go ResampleScreen",
                                           "until objects ~ shown ResampleScreen", "mod-page-text Resample",
                                           "until call context_resample_active ~ -> 1", "note 13 127", "note 13 0",
                                           "until call settings_resample_pad ~ -> 1",
                                           "mod-page-text Print Pad FX: On  Knob FX: On|Tail|2 s"};
}  // namespace

TEST(ResampleScreen, B2PicksPadModeWithItsPrintingLineAndTail) {
  std::vector<std::string> s = kPadMode;
  s.insert(s.end(), {"cc 100 3", "mod-page-text 5 s", "note 14 127", "note 14 0",
                     "until call settings_resample_pad ~ -> 0", "quit"});
  device_run r = run_device(s);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  EXPECT_TRUE(contains(r.log(), "rsui: title -> \"Resample\"\n")) << r.log();
  EXPECT_FALSE(contains(page_text(r, 0), "Resample Seq")) << page_text(r, 0);
  EXPECT_TRUE(contains(r.log(), "rsui: init (mode Seq)\n")) << r.log();
}

// The whole screen in Pad mode: the stock title cut to "Resample", the Pad box on, the printing
// line and the tail corner (the CPU bar, which a busy machine may bring up over the title, off).
TEST(ResampleScreenFrame, PadModeTitleButtonsPrintingLineAndTail) {
  device_options opt;
  opt.pre = {"printf 'monitor=0\\n' > /media/VAZSD/brakmod.conf"};
  std::vector<std::string> s = kPadMode;
  s.insert(s.end(), {"flips 3", "frame /tmp/resample.png", "quit"});
  device_run r = run_device(s, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  frame_image f = frame_read(r.keep + "/tmp/resample.png");
  ASSERT_EQ(f.w, 320) << r.out;
  ASSERT_EQ(f.h, 240) << r.out;
  expect_frame(frame_crop(f.px.data(), f.w, {0, 0, 320, 240}), "rsui_pad_mode");
}
