// The per-voice EQ and the Stereo balance on the stand-in's voices: what reaches the codec,
// measured tone by tone (Goertzel) against the closed-form crossovers and the balance rule.
#include <cmath>
#include <cstring>
#include <regex>

#include "tests/device/device.h"

namespace {

const char kReady[] = "wait-log eq: call hook installed";
const char kProject[] = "printf 'vaz-project 1\\ntrack drum T1\\n' > /data/p.xpj";
constexpr double kFs = 44100;
constexpr size_t kFrom = 4096, kWindow = 44100;  // one second: whole cycles of every tone

// 50 Hz + 1 kHz + 8 kHz, each at 0.3 of full scale, 32-bit, `channels` 1 or 2.
std::string make_mix(int channels) {
  std::string c = std::to_string(channels), s;
  for (const char* f : {"50", "1000", "8000"})
    s += std::string("sox -q -n -r 44100 -b 32 -e signed-integer -c ") + c + " /data/t" + f + ".wav synth 2 sine " + f +
         " vol 0.3 && ";
  return s + "sox -q -m -v 1 /data/t50.wav -v 1 /data/t1000.wav -v 1 /data/t8000.wav /data/mix.wav";
}

struct codec {
  std::vector<double> left, right;
};
codec read_codec(const device_run& r) {
  std::string raw = r.file("tmp/codec_out.raw");
  codec c;
  for (size_t i = 0; i + 8 <= raw.size(); i += 8) {
    int32_t l, rr;
    memcpy(&l, &raw[i], 4);
    memcpy(&rr, &raw[i + 4], 4);
    c.left.push_back(l / 2147483648.0), c.right.push_back(rr / 2147483648.0);
  }
  return c;
}

double goertzel(const std::vector<double>& x, double hz, size_t from = kFrom, size_t n = kWindow) {
  if (x.size() < from + n) return -1;
  double w = 2 * M_PI * hz / kFs, k = 2 * cos(w), s1 = 0, s2 = 0;
  for (size_t i = from; i < from + n; i++) {
    double s = x[i] + k * s1 - s2;
    s2 = s1, s1 = s;
  }
  return sqrt(s1 * s1 + s2 * s2 - k * s1 * s2) * 2 / double(n);
}
double db(double ratio) { return 20 * log10(ratio); }
double lp2(double f, double fc) { return 1 / (1 + pow(tan(M_PI * f / kFs) / tan(M_PI * fc / kFs), 10)); }

struct played {
  device_run r;
  codec c;  // read at once: the next run of the test reuses the device's folder
};

// Pad A01 plays `file` for `periods` after the writes (command-file words "eqset ID MILLIONTHS")
// have reached the pad.
played play(const std::string& make, const std::vector<std::pair<int, int>>& writes, bool mod = true,
                std::vector<std::string> middle = {}, int periods = 420) {
  device_options opt;
  opt.mod = mod;
  opt.env = {"BRAKMOD_SYNTH=1"};  // the developer command file
  opt.pre = {kProject, make};
  std::vector<std::string> s;
  if (mod) s.insert(s.end(), {kReady, kSetterFound});  // the writes need the setter
  s.insert(s.end(), {"project-load /data/p.xpj", "select-pad 0", "pad-load 1 1 /data/mix.wav"});
  for (auto [id, millionths] : writes) {
    char want[64];
    snprintf(want, sizeof want, "pad-param 0 %d %.6f", id, millionths / 1e6);
    s.push_back("put /tmp/brakmod.cmd eqset " + std::to_string(id) + " " + std::to_string(millionths));
    s.push_back("until pad-param 0 " + std::to_string(id) + " ~ " + want);
  }
  s.insert(s.end(), {"pad 0 100", "idle"});
  s.insert(s.end(), middle.begin(), middle.end());
  s.insert(s.end(), {"audio " + std::to_string(periods), "audio-state", "quit"});
  played p{run_device(s, opt), {}};
  p.c = read_codec(p.r);
  return p;
}

std::string out_hash(const device_run& r) {
  std::smatch m;
  return std::regex_search(r.out, m, std::regex("out_hash=([0-9a-f]{16})")) ? m[1].str() : "?";
}

TEST(EqVoice, DefaultsSoundAsTheStock) {
  played with = play(make_mix(2), {}), without = play(make_mix(2), {}, false);
  ASSERT_EQ(with.r.status, 0) << with.r.out;
  ASSERT_EQ(without.r.status, 0) << without.r.out;
  EXPECT_EQ(out_hash(with.r), out_hash(without.r)) << with.r.out << without.r.out;
  EXPECT_GT(goertzel(with.c.left, 1000), 0.05);
}

// Low at 0: below the low crossover (200 Hz) the sound goes as HP_200; the mids and highs stay.
TEST(EqVoice, LowZeroFollowsTheCrossoverOnStereoAndMono) {
  for (int channels : {2, 1}) {
    played dry = play(make_mix(channels), {}), wet = play(make_mix(channels), {{617, 0}});
    ASSERT_EQ(wet.r.status, 0) << wet.r.out;
    EXPECT_FALSE(contains(wet.r.out, "timeout")) << wet.r.out;
    const codec &d = dry.c, &w = wet.c;
    EXPECT_NEAR(db(goertzel(w.left, 50) / goertzel(d.left, 50)), 10 * log10(1 - lp2(50, 200)), 1.0) << channels;
    for (double f : {1000.0, 8000.0})
      EXPECT_NEAR(db(goertzel(w.left, f) / goertzel(d.left, f)), 0, 0.1) << channels << " " << f;
    EXPECT_NEAR(db(goertzel(w.right, 1000) / goertzel(d.right, 1000)), 0, 0.1) << channels;
  }
}

// Switched on while the voice sounds: the EQ fades in over one block, no step larger than the
// signal's own; blocks of 65 frames pass untouched.
TEST(EqVoice, SwitchingOnMidSampleMakesNoClickAndLongBlocksPassDry) {
  const std::vector<std::string> mid = {"audio 60", "put /tmp/brakmod.cmd eqset 617 0",
                                        "until pad-param 0 617 ~ pad-param 0 617 0.000000"};
  played dry = play(make_mix(2), {}, true, {"audio 60"}, 100), wet = play(make_mix(2), {}, true, mid, 100);
  ASSERT_EQ(wet.r.status, 0) << wet.r.out;
  const codec &d = dry.c, &w = wet.c;
  ASSERT_GT(w.left.size(), 150u * 128);
  double own = 0, got = 0;
  for (size_t i = 1; i < d.left.size(); i++) own = std::max(own, std::fabs(d.left[i] - d.left[i - 1]));
  for (size_t i = 1; i < w.left.size(); i++) got = std::max(got, std::fabs(w.left[i] - w.left[i - 1]));
  EXPECT_LE(got, own * 1.02) << got << " against " << own;
  EXPECT_LT(goertzel(w.left, 50, 100 * 128, 882 * 8) / goertzel(d.left, 50, 100 * 128, 882 * 8), 0.01);

  played dry65 = play(make_mix(2), {}, true, {"voice-block 65"}, 100),
         wet65 = play(make_mix(2), {{617, 0}}, true, {"voice-block 65"}, 100);
  const codec &a = dry65.c, &b = wet65.c;
  ASSERT_EQ(a.left.size(), b.left.size());
  size_t same = 0, first_blocks = 0;
  for (size_t i = 0; i < a.left.size(); i++)
    if (i % 128 < 65) first_blocks++, same += a.left[i] == b.left[i];
  EXPECT_EQ(same, first_blocks) << "the 65-frame blocks pass dry";
  EXPECT_NE(a.left, b.left) << "the 63-frame blocks are filtered";
}

// A left-only tone: L Mono puts it on both channels, R Mono silences both, R25 (stored 0.25,
// a balance of 0.5) moves the left channel half way to the silent right one: the left plays at
// half, the right stays silent.
TEST(EqVoice, StereoBalanceOfALeftOnlyTone) {
  const std::string left = "sox -q -n -r 44100 -b 32 -e signed-integer -c 2 /data/mix.wav synth 2 sine 1000 vol 0.5 "
                           "remix 1 0";
  played dry = play(left, {});
  const double l0 = goertzel(dry.c.left, 1000);
  ASSERT_GT(l0, 0.05) << dry.r.out;
  EXPECT_LT(goertzel(dry.c.right, 1000), 1e-6);
  struct {
    int millionths;
    double left, right;
  } cases[] = {{510000, 1, 1}, {500000, 0, 0}, {250000, 0.5, 0}};
  for (const auto& c : cases) {
    played p = play(left, {{612, c.millionths}});
    ASSERT_EQ(p.r.status, 0) << p.r.out;
    const codec& o = p.c;
    EXPECT_NEAR(goertzel(o.left, 1000) / l0, c.left, 0.01) << c.millionths;
    EXPECT_NEAR(goertzel(o.right, 1000) / l0, c.right, 0.01) << c.millionths;
  }
}

}  // namespace
