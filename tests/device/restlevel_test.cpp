// Rest values heard: a sox tone on a pad of track 1 at the level the track falls back to where the
// playing sequence has no volume curve, compared with sox's rendering sample by sample.
#include "tests/device/rest_project.h"
#include "tests/device/sox_reference.h"

namespace {

constexpr int kRun = 8;  // periods each stretch plays

}  // namespace

// T1 at 0.5 by hand, ramped from 100 % to 0 over S01's first beat: 0.5 is its rest. The tone
// plays at the curve's 50 % in S01, at the rest in S02, at 0.3 after a hand move there, at the
// curve again in S01, and at 0.3 once S02 is back.
TEST(RestLevel, ToneFallsBackToTheRestValueAndKeepsAHandMove) {
  const std::string dir = test_dir(), tone = dir + "/tone.wav";
  ASSERT_TRUE(make_tone(tone, 1));
  const std::string stretch = "audio " + std::to_string(kRun);
  device_run r = run_device(
      rest_script({"pad-load 1 1 " + tone, kVolumeHalf, kVolumeRamp, "transport 240 1 0 0", "pad 0 127",
                   "until voices ~ notes=1 ", stretch, "idle", "sequence 2", "bar", stretch, "idle",
                   "program-param 1 7 0.3", stretch, "idle", "sequence 1", "bar", "transport 240 1 0 0", stretch,
                   "idle", "sequence 2", "bar", stretch, "idle", "level 1"}),
      two_tracks());
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_TRUE(contains(r.out, "pad-load 0\nprogram-param 1 0x7 0.5000\nmod-ramp 7\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "level 1 position=0.3000")) << r.out;

  std::vector<double> gains;
  for (double position : {0.25, 0.5, 0.3, 0.25, 0.3}) gains.insert(gains.end(), kRun, volume_gain(position));
  std::vector<float> want = sox_reference(dir, tone, gains);
  ASSERT_EQ(want.size(), gains.size() * kPeriod);
  EXPECT_TRUE(codec_matches(r, want));
  EXPECT_TRUE(contains(r.log(), "autoseq: T 0x")) << r.log();
}
