// The stand-in's pads as the stock keeps them: a pad's own insert slots load, switch off and
// take values through its parameters, its voices play through the enabled ones and its pan, and
// its Out starts on its program's own output.
#include <cmath>

#include "tests/device/device.h"
#include "tests/device/sox_reference.h"

namespace {

constexpr int kWindow = 10;  // periods of each heard window; the first two are left out

// The codec's RMS of one channel over periods [from + 2, from + kWindow).
double heard(const std::string& raw, int from, int channel) {
  double sum = 0;
  size_t first = size_t(from + 2) * kPeriod, last = size_t(from + kWindow) * kPeriod;
  for (size_t f = first; f < last && (f + 1) * 8 <= raw.size(); f++) {
    int32_t s;
    memcpy(&s, &raw[f * 8 + size_t(channel) * 4], 4);
    sum += double(s) * s;
  }
  return std::sqrt(sum / double(last - first));
}

double db(double a, double b) { return 20 * std::log10(a / b); }

}  // namespace

// Slot 1 of A01 takes an effect through 1105, its level through 0x2000 + 1 and its enable through
// 1146: the tone drops 6 dB while it is on and comes back when it is off; the pan moves it
// between the sides; the pad's Out is its program's own.
TEST(PadSlots, APadPlaysThroughItsEnabledInsertsAndItsPan) {
  const std::string tone = test_dir() + "/tone.wav";
  ASSERT_TRUE(make_tone(tone, 3));
  const std::string window = "audio " + std::to_string(kWindow);
  device_options opt;
  opt.mod = false;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj"};
  device_run r = run_device({"project-load /data/p.xpj", "pad-load 1 1 " + tone, "outs 1", "pad 0 127", "idle",
                             window, "param 0 1105 5", "param 0 8193 0.0625", "chain track 1 pad 1", window,
                             "param 0 1146 0", "chain track 1 pad 1", window, "param 0 517 0", window,
                             "param 0 517 0.75", "pad-gain 1 1", window, "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(contains(r.out, "outs 1 program=2,0\n")) << "no pad off its program's output\n" << r.out;
  EXPECT_TRUE(contains(r.out, "chain track 1 pad 1 on=1 count=4 0=5'")) << r.out;
  EXPECT_TRUE(contains(r.out, "'off 1=- 2=- 3=-\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "pad-gain 1 1 volume=0.707946 gain=1.000000 pan=0.750\n")) << r.out;
  std::string raw = r.file("tmp/codec_out.raw");
  double left = heard(raw, 0, 0), right = heard(raw, 0, 1);
  ASSERT_GT(left, 1e6) << "the tone is heard";
  EXPECT_NEAR(db(right, left), 0.0, 0.01) << "centred at start";
  const double half = 20 * std::log10(0.5);
  // inserted, at gain 0.5
  EXPECT_NEAR(db(heard(raw, kWindow, 0), left), half, 0.02);
  EXPECT_NEAR(db(heard(raw, kWindow, 1), right), half, 0.02);
  // switched off: the insert no longer plays on the pad
  EXPECT_NEAR(db(heard(raw, 2 * kWindow, 0), left), 0.0, 0.02);
  // hard left, then three quarters right
  EXPECT_NEAR(db(heard(raw, 3 * kWindow, 0), left), 0.0, 0.02);
  EXPECT_LT(heard(raw, 3 * kWindow, 1), 1.0);
  EXPECT_NEAR(db(heard(raw, 4 * kWindow, 0), left), half, 0.02);
  EXPECT_NEAR(db(heard(raw, 4 * kWindow, 1), right), 0.0, 0.02);
}

// Pad Mix's pad strip shows the stock's default Out of a drum pad: its own track.
TEST(PadSlots, PadMixShowsAPadOnItsTrack) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj"};
  device_run r = run_device({kScreensFound, kSetterFound, "wait-log padmix: PAD FX wrap installed",
                             "project-load /data/p.xpj", "note 1 127", "note 1 0", "mod-page-text Pad FX, Pad",
                             "mod-page-text Out: Trk 1", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
}
