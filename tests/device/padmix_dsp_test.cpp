// Pad Mix's effect detail panel on the simulated device: the stock's DSP objects of the Mother
// Ducker and the Limiter, found through the build's table, give the panel its gain reduction and
// bars, and the Mother Ducker's partner on Submix 1 is its title.
#include "tests/device/device.h"
#include "tests/frame_check.h"

namespace {

const std::vector<std::string> kB3 = {"note 14 127", "note 14 0"};

// Track 1 holds the effect ID in slot 1 with its DSP reporting "A B C" (or "pN V": its parameter
// N at V); Pad Mix opens on the Track strip and B3 opens the slot's page.
device_run run(int id, const char* dsp, std::vector<std::string> more) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/p.xpj"};
  std::vector<std::string> steps = {kScreensFound, "wait-log padmix: PAD FX wrap installed", kSetterFound,
                                    "project-load /data/p.xpj", "insert 1 0 " + std::to_string(id), "insert -1 0 8",
                                    std::string(dsp[0] == 'p' ? "fx-param track 1 0 " : "fx-dsp track 1 0 ") + (dsp + (dsp[0] == 'p')),
                                    "note 1 127", "note 1 0",
                                    "wait-log padmix: opened on Pad", "note 12 127", "note 12 0",
                                    "wait-log padmix: B1 -> Track", kB3[0], kB3[1],
                                    "wait-log padmix: effect page: Track slot 1"};
  steps.insert(steps.end(), more.begin(), more.end());
  steps.push_back("quit");
  return run_device(steps, opt);
}

frame_image body(const device_run& r, const std::string& file) {
  frame_image panel = frame_read(r.keep + "/tmp/" + file);
  if (panel.w != 320 || panel.h != 240) {
    ADD_FAILURE() << "no frame\n" << r.out;
    return {};
  }
  return frame_crop(panel.px.data(), panel.w, {0, 40, 320, 160});
}

}  // namespace

// The Mother Ducker's 12 dB reads "GR -12", its partner on Submix 1 is the title.
TEST(PadmixPanel, DuckerReadsItsGainReduction) {
  device_run r = run(7, "-12 0 0", {"mod-page-text GR -12|Input: Submix 1"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
}

// The Limiter's meter block, in its own forms (0.97, 0.99, -0.04), gives the three bars: In -3.0,
// GR 4 dB, Out -1.0.
TEST(PadmixPanelFrame, LimiterBars) {
  device_run r = run(24, "0.97 0.99 -0.04", {"mod-page-text In -3.0|Out -1.0|GR 4.0", "flips 3", "frame /tmp/bars.png"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  expect_frame(body(r, "bars.png"), "padmix_panel_limiter");
}

// The LP Filter at 632 Hz draws its response over the spectrum.
TEST(PadmixPanelFrame, LpFilterCurve) {
  device_run r = run(45, "p12 0.5", {"mod-page-text 632 Hz|Cutoff", "flips 3", "frame /tmp/curve.png"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  expect_frame(body(r, "curve.png"), "padmix_panel_lp_curve");
}
