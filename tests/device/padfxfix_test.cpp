// Pad FX Fixed on the device: a Pad FX pad pressed on the Pad FX screen latches its effect, which
// stays on the codec output after the release; the fader sets every latched pad's depth at the
// next period, and a pad latched later starts at the fader's depth; leaving keeps the latched
// pads, switching Fixed off releases them, and a second instance follows the main one.
#include <cmath>
#include <cstring>

#include "tests/device/device.h"

namespace {

constexpr size_t kPeriod = 128;

// The peak of the left channel over the codec output's frames [from, to) counted from its end.
double codec_peak_back(const device_run& r, size_t from, size_t to) {
  std::string raw = r.file("tmp/codec_out.raw");
  size_t frames = raw.size() / 8;
  double peak = 0;
  for (size_t i = frames > to ? frames - to : 0; i + from < frames; i++) {
    int32_t v;
    memcpy(&v, &raw[i * 8], 4);
    peak = std::max(peak, std::fabs(v / 2147483648.0));
  }
  return peak;
}

device_run padfx_run(const std::string& conf, const std::vector<std::string>& steps) {
  device_options opt;
  opt.pre = {"printf '" + conf + "' > /media/VAZSD/brakmod.conf"};
  // PAD FX first, as a user comes to the Pad FX screen: the Pad Mix learns the mode manager there
  std::vector<std::string> script = {kScreensFound, "wait-log padfxfix: on", "insert master 0 1", "note 1 127", "note 1 0", "idle",
                                     "until masters ~ padfx-props fx=slot 0", "mode 8358",
                                     "until padfx-state ~ padfx-state main=yes"};
  script.insert(script.end(), steps.begin(), steps.end());
  script.push_back("quit");
  return run_device(script, opt);
}

}  // namespace

TEST(PadFxFixed, ALatchedPadStaysOnTheOutputAfterItsRelease) {
  struct {
    const char* conf;
    bool stays;
  } cases[] = {{"padfxfixed=1\\n", true}, {"padfxfixed=0\\n", false}};
  for (auto c : cases) {
    device_run r = padfx_run(c.conf, {"pad 0 100", "until padfx-state ~ padfx-pad 0 flags=0 activity=1", "audio 10",
                                      "pad 0 0", "idle", "padfx-state", "audio 10"});
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
    double held = codec_peak_back(r, 10 * kPeriod, 20 * kPeriod), after = codec_peak_back(r, 0, 10 * kPeriod);
    EXPECT_GT(held, 0.1) << c.conf << r.out;
    if (c.stays) {
      EXPECT_NEAR(after, held, 0.02 * held) << r.out;
      EXPECT_TRUE(contains(r.out, "padfx-pad 0 flags=0 activity=1 depth=0.787")) << r.out;
    } else {
      EXPECT_LT(after, 0.001) << r.out;
    }
  }
}

TEST(PadFxFixed, TheFaderMovesEveryLatchedDepthAtTheNextPeriod) {
  device_run r = padfx_run("padfxfixed=1\\npadfxfader=0\\n",
                           {"pad 0 100", "pad 1 40", "until padfx-state ~ padfx-pad 1 flags=0 activity=1", "audio 10",
                            "cc 20 127", "idle", "audio 10", "padfx-state", "pad 2 20", "idle", "padfx-state"});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out;
  // before the fader the deeper pad is heard, 100/127; after it both play at full depth
  double before = codec_peak_back(r, 10 * kPeriod, 20 * kPeriod), after = codec_peak_back(r, 0, 9 * kPeriod);
  EXPECT_NEAR(after / before, 127.0 / 100, 0.03) << r.out;
  std::vector<std::string> states = blocks_ending(r.out, "padfx-state end");
  ASSERT_GE(states.size(), 2u) << r.out;
  const std::string& moved = states[states.size() - 2];
  EXPECT_TRUE(contains(moved, "padfx-pad 0 flags=0 activity=1 depth=1.000")) << moved;
  EXPECT_TRUE(contains(moved, "padfx-pad 1 flags=0 activity=1 depth=1.000")) << moved;
  EXPECT_TRUE(contains(states.back(), "padfx-pad 2 flags=0 activity=1 depth=1.000")) << "starts at the fader\n" << r.out;
}

// Leaving the Pad FX screen keeps both latched pads playing at their depths (the stock's leave
// ends them, the wrap presses them on); B3 "Fixed" switches Fixed off and the next period releases
// both; meanwhile the input's Pad FX instance (its chain switched on) follows every parameter
// turned on the main one.
TEST(PadFxFixed, LeavingKeepsTheLatchedPadsAndSwitchingOffReleasesThemAtTheNextPeriod) {
  std::vector<std::string> steps = {"chain input on", "pad 0 100", "pad 1 60",
                                    "until padfx-state ~ padfx-pad 1 flags=0 activity=1", "pad 0 0", "pad 1 0", "idle"};
  for (int i = 0; i < 8; i++) steps.push_back("padfx-param " + std::to_string(i) + " 0." + std::to_string(i + 1));
  steps.insert(steps.end(),
               {"idle", "until audio 1 ; padfx-state ~ padfx-params second 0.100 0.200 0.300 0.400 0.500 0.600 0.700 0.800",
                "audio 10", "mode 8360", "until padfx-state ~ leaves=1", "idle", "padfx-state", "audio 10", "mode 8358",
                "note 14 127", "note 14 0", "wait-log padfxfix: Fixed off", "audio 1", "padfx-state",
                "audio 10"});
  device_run r = padfx_run("padfxfixed=1\\npadfxbutton=0\\n", steps);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  std::vector<std::string> states = blocks_ending(r.out, "padfx-state end");
  ASSERT_GE(states.size(), 2u) << r.out;
  const std::string &left = states[states.size() - 2], &off = states.back();
  EXPECT_TRUE(contains(left, "padfx-pad 0 flags=0 activity=1 depth=0.787")) << left;
  EXPECT_TRUE(contains(left, "padfx-pad 1 flags=0 activity=1 depth=0.472")) << left;
  EXPECT_FALSE(contains(off, "activity=1")) << off;
  EXPECT_TRUE(contains(off, "padfx-params main 0.100 0.200")) << off;
  // the last 10 periods after the switch-off, the period of the release, the 10 after leaving,
  // the 10 before
  double before = codec_peak_back(r, 21 * kPeriod, 31 * kPeriod), kept = codec_peak_back(r, 11 * kPeriod, 21 * kPeriod);
  EXPECT_GT(before, 0.1) << r.out;
  EXPECT_NEAR(kept, before, 0.02 * before) << r.out;
  EXPECT_LT(codec_peak_back(r, 0, 10 * kPeriod), 0.001) << r.out;
}
