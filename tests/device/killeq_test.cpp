// The Kill EQ heard at the codec: sox tones of 100 Hz, 1 kHz and 8 kHz on a pad, a Kill EQ from
// Pad Mix on the master; each band alone against the closed-form Butterworth split, as a ratio to
// a unity run of the same test; all gains at 0 silence it; a fresh one is the dry signal, sample
// for sample, though the stock EQ under it doubles; it survives a save and a load. The Vintage
// Emulator's Mix, and the ducking groups' cycles.
#include <cmath>

#include "tests/device/device.h"
#include "tests/device/sox_reference.h"

namespace {

constexpr int kSettle = 30, kMeasure = 150, kSegment = kSettle + kMeasure;  // periods
const double kTones[3] = {100, 1000, 8000};

const std::vector<std::string> kReady = {kScreensFound, kSetterFound, "wait-log padmix: PAD FX wrap installed",
                                         "wait-log killeq_process: wrap installed", "project-load /data/p.xpj"};
const std::vector<std::string> kToMaster = {
    "note 1 127",  "note 1 0",  "mod-page-text Pad FX, Pad",    "note 12 127", "note 12 0", "mod-page-text Pad FX, Track",
    "note 12 127", "note 12 0", "mod-page-text Pad FX, Submix", "note 12 127", "note 12 0", "mod-page-text Pad FX, Master"};

device_options options() {
  device_options opt;
  opt.env = {"BRAKMOD_DEBUG=1"};
  opt.pre = {"printf 'vaz-project 1\\ntrack drum Kit\\n' > /data/p.xpj"};
  return opt;
}

// The three tones mixed, a fifth of full scale each, `seconds` long.
std::string make_tones(int seconds) {
  const std::string dir = test_dir(), out = dir + "/tones.wav";
  std::string parts;
  for (double f : kTones) {
    std::string part = dir + "/t" + std::to_string(int(f)) + ".wav";
    if (!run("sox -q -n -r 44100 -b 32 -e signed-integer -c 1 " + shell_quote(part) + " synth " + std::to_string(seconds) +
             " sine " + std::to_string(int(f)) + " vol 0.2"))
      return "";
    parts += " -v 1 " + shell_quote(part);
  }
  return run("sox -q -m" + parts + " " + shell_quote(out)) ? out : "";
}

// sox's RMS level (dB) of channel 1 of the codec's periods [first, first + count).
double rms_db(const device_run& r, int first, int count) {
  const std::string raw = r.keep + "/tmp/codec_out.raw";
  char cmd[512];
  snprintf(cmd, sizeof cmd,
           "sox -t raw -r 44100 -e signed-integer -b 32 -c 2 %s -n trim %ds %ds remix 1 stats 2>&1 | grep 'RMS lev dB'",
           shell_quote(raw).c_str(), first * kPeriod, count * kPeriod);
  FILE* p = popen(cmd, "r");
  char line[256] = "";
  if (!p) return NAN;
  if (!fgets(line, sizeof line, p)) line[0] = 0;
  pclose(p);
  double v = NAN;
  sscanf(line, "RMS lev dB %lf", &v);
  return v;
}

double lp(double f, double fc) { return 1 / (1 + std::pow(std::tan(M_PI * f / 44100) / std::tan(M_PI * fc / 44100), 10)); }

// The power of one band alone against the three tones' at unity, from the closed form.
double band_db(int band) {
  const double low = 22 * std::pow(45.454544, 0.5783), high = 560 * std::pow(35.714287, 0.4694);  // creation values
  double sum = 0;
  for (double f : kTones)
    sum += band == 0 ? lp(f, low) * lp(f, high) : band == 1 ? (1 - lp(f, low)) * lp(f, high) : 1 - lp(f, high);
  return 10 * std::log10(sum / 3);
}

// Every sample of the codec's periods [first, first + count) on both channels is zero.
bool silent(const device_run& r, int first, int count) {
  std::string raw = r.file("tmp/codec_out.raw");
  for (size_t at = size_t(first) * kPeriod * 8; at < size_t(first + count) * kPeriod * 8 && at + 4 <= raw.size(); at += 4) {
    int32_t s;
    memcpy(&s, &raw[at], 4);
    if (s != 0) return false;
  }
  return raw.size() >= size_t(first + count) * kPeriod * 8;
}

std::string window() { return "audio " + std::to_string(kSegment); }

// Pad Mix on the Master with a Kill EQ loaded into slot 1 from its list.
std::vector<std::string> killeq_on_master() {
  std::vector<std::string> steps = kReady;
  append(steps, kToMaster);
  append(steps, command_word("pmkilleq 1"));
  append(steps, {"wait-log padmix: slot 1 := Kill EQ", "idle"});
  return steps;
}

}  // namespace

// Band by band on the master: low, mid and high alone each match the closed form within 0.1 dB
// of the unity run; all three at 0 give silence; "keqdump" shows the slot.
TEST(KillEq, BandsOnTheMasterMatchTheClosedForm) {
  std::string tones = make_tones(6);
  ASSERT_FALSE(tones.empty());
  std::vector<std::string> steps = killeq_on_master();
  append(steps, {"chain master", "fx-param master 0 1 0.25",
                 "pad-load 1 1 " + tones, "pad 0 127", "idle", window(),                        // unity, fresh
                 "fx-param master 0 10 0", "fx-param master 0 2 0", window(),                   // low alone
                 "fx-param master 0 14 0", "fx-param master 0 10 0.5", window(),                // mid alone
                 "fx-param master 0 10 0", "fx-param master 0 2 0.5", window(),                 // high alone
                 "fx-param master 0 2 0", window()});                                           // none
  append(steps, command_word("keqdump"));
  append(steps, {"wait-log killeq: slot ", "quit"});
  device_run r = run_device(steps, options());
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "chain master on=1 count=")) << r.out;
  double unity = rms_db(r, kSettle, kMeasure);
  ASSERT_TRUE(std::isfinite(unity) && unity > -40) << unity;
  for (int band = 0; band < 3; band++) {
    double got = rms_db(r, (band + 1) * kSegment + kSettle, kMeasure) - unity;
    EXPECT_NEAR(got, band_db(band), 0.1) << "band " << band;
  }
  EXPECT_TRUE(silent(r, 4 * kSegment + 2, kSegment - 2)) << "all gains at 0";
  EXPECT_TRUE(contains(r.log(), "killeq: slot 0 fx 0x")) << r.log();
}

// K1 on the Pad Mix's Kill EQ page writes the low gain (parameter 14) through the effect's own
// setter, once picked up at its 0.5; SHIFT+K1 moves Low X (parameter 12) and with it the stock
// EQ's mid frequency (parameter 8) to the geometric mean of 1 kHz and High X's 3 kHz.
TEST(KillEq, PageKnobsWriteTheBands) {
  std::vector<std::string> steps = killeq_on_master();
  append(steps, {"wait-log padmix: Kill EQ page on fx", "fx-param master 0 8", "cc 16 70", "idle", "cc 16 60", "idle",
                 "cc 16 0", "until fx-param master 0 14 ~ fx-param master 0 14 0.000000", "note 49 127", "cc 16 70", "idle",
                 "cc 16 60", "idle", "cc 16 127", "until fx-param master 0 8 ~ fx-param master 0 8 0.789", "note 49 0",
                 "fx-param master 0 12", "fx-param master 0 10", "quit"});
  device_run r = run_device(steps, options());
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "fx-param master 0 8 0.581")) << "the creation value\n" << r.out;
  EXPECT_TRUE(contains(r.out, "fx-param master 0 12 1.000000") || contains(r.out, "fx-param master 0 12 0.999999"))
      << r.out;
  EXPECT_TRUE(contains(r.out, "fx-param master 0 10 0.500000")) << "the mid gain untouched\n" << r.out;
  EXPECT_TRUE(contains(r.log(), "padmix: Kill EQ band 0 := 0.000\n")) << r.log();
}

// REC armed and playing, K1 on a track's Kill EQ page takes through the stock's parameter write
// (as automation would): the slot's parameter 14 follows all the same.
TEST(KillEq, PageKnobWhileRecordingTakesThroughTheStock) {
  std::vector<std::string> steps = kReady;
  append(steps, {"note 1 127", "note 1 0", "mod-page-text Pad FX, Pad", "note 12 127", "note 12 0",
                 "mod-page-text Pad FX, Track"});
  append(steps, command_word("pmkilleq 1"));
  append(steps, {"wait-log padmix: Kill EQ page on fx", "idle", "rec-arm on", "note 82 127", "note 82 0", "idle",
                 "cc 16 70", "idle", "cc 16 60", "idle", "cc 16 0",
                 "until fx-param track 1 0 14 ~ fx-param track 1 0 14 0.000000", "note 81 127", "note 81 0", "quit"});
  device_run r = run_device(steps, options());
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.log(), "padmix: Kill EQ band 0 := 0.000 (take)\n")) << r.log();
}

// The stock EQ under a fresh Kill EQ doubles the block; the codec still gets exactly what it
// gets with no insert at all.
TEST(KillEq, AFreshOneIsSampleIdenticalToNoInsert) {
  std::string tones = make_tones(2);
  ASSERT_FALSE(tones.empty());
  auto play = [&](bool insert) {
    std::vector<std::string> steps = kReady;
    append(steps, kToMaster);
    if (insert) {
      append(steps, command_word("pmkilleq 1"));
      append(steps, {"wait-log padmix: slot 1 := Kill EQ", "idle", "fx-param master 0 1 0.25"});
    }
    append(steps, {"pad-load 1 1 " + tones, "pad 0 127", "idle", "audio 100", "quit"});
    return run_device(steps, options());
  };
  device_run dry = play(false), fresh = play(true);
  ASSERT_EQ(dry.status, 0) << dry.out;
  ASSERT_EQ(fresh.status, 0) << fresh.out;
  std::string a = dry.file("tmp/codec_out.raw"), b = fresh.file("tmp/codec_out.raw");
  ASSERT_EQ(a.size(), size_t(100) * kPeriod * 8);
  EXPECT_GT(rms_db(dry, 10, 80), -40) << "the tones are heard";
  EXPECT_TRUE(a == b) << "the fresh Kill EQ changed the sound";
}

// A Kill EQ whose stock EQ is not running yet (processing state 1) plays as the stock EQ: every
// band at 0, and still the codec hears the tones.
TEST(KillEq, AnEqNotRunningPlaysAsStock) {
  std::string tones = make_tones(2);
  ASSERT_FALSE(tones.empty());
  std::vector<std::string> steps = killeq_on_master();
  append(steps, {"fx-param master 0 14 0", "fx-param master 0 10 0",
                 "fx-param master 0 2 0", "pad-load 1 1 " + tones, "pad 0 127", "idle", "audio 60", "quit"});
  device_options opt = options();
  opt.env.push_back("SIM_PEQ_IDLE=1");
  device_run r = run_device(steps, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_GT(rms_db(r, 10, 50), -40) << "heard through the stock EQ";
}

// Killed whole on a track, saved and loaded: the loaded project's EQ is still a Kill EQ (the pad is
// silent through it, where the stock EQ alone would pass it) and plays from a slot of its own.
TEST(KillEq, SurvivesSaveAndLoad) {
  std::string tones = make_tones(2);
  ASSERT_FALSE(tones.empty());
  std::vector<std::string> steps = kReady;
  append(steps, {"note 1 127", "note 1 0", "mod-page-text Pad FX, Pad", "note 12 127", "note 12 0",
                 "mod-page-text Pad FX, Track"});
  append(steps, command_word("pmkilleq 1"));
  append(steps, {"wait-log padmix: slot 1 := Kill EQ", "idle", "fx-param track 1 0 14 0", "fx-param track 1 0 10 0",
                 "fx-param track 1 0 2 0", "project-save /data/k.xpj", "project-load /data/k.xpj", "idle", "chain track 1",
                 "pad-load 1 1 " + tones, "pad 0 127", "idle", "audio 40"});
  append(steps, command_word("keqdump"));
  append(steps, {"wait-log killeq: slot ", "quit"});
  device_run r = run_device(steps, options());
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.file("data/k.xpj"), "track-fx 0 5 1 0=")) << r.file("data/k.xpj");
  EXPECT_TRUE(contains(r.out, "chain track 1 on=1 count=4 0=5'ACVg'")) << r.out;
  EXPECT_TRUE(silent(r, 2, 38)) << "the loaded Kill EQ keeps every band at 0";
  EXPECT_TRUE(contains(r.log(), "killeq: slot ")) << r.log();
}

// The Vintage Emulator on the master at parameter 1 = 0.5: the codec gets the blend of the sox
// tone and the effect's wet signal (its previous input sample, inverted), sample for sample; the
// library for stock 1.3.0 has no Mix, so there the effect plays fully wet.
TEST(Vintage, TheCodecGetsTheBlend) {
  const std::string tone = test_dir() + "/tone.wav";
  ASSERT_TRUE(make_tone(tone, 2));
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj"};
  device_run r = run_device({kScreensFound, kSetterFound, "project-load /data/p.xpj", "insert master 0 37",
                             "fx-param master 0 1 0.5", "pad-load 1 1 " + tone, "pad 0 127", "idle", "audio 40", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  std::vector<float> dry = sox_reference(test_dir(), tone, std::vector<double>(40, volume_gain(kUnity)));
  ASSERT_EQ(dry.size(), size_t(40) * kPeriod);
#ifdef DEVICE_STOCK_130
  const float x = 1.0f;
#else
  const float x = 0.5f;
  EXPECT_TRUE(contains(r.log(), "vemix_process: wrap installed")) << r.log();
  EXPECT_TRUE(contains(r.log(), "vemix: Knob FX Vintage Emulator K2 = Mix\n")) << r.log();
#endif
  std::vector<float> want(dry.size());
  for (size_t n = 0; n < dry.size(); n++) want[n] = x * -(n ? dry[n - 1] : 0.0f) + (1 - x) * dry[n];
  EXPECT_TRUE(codec_matches(r, want));
}

#ifdef DEVICE_STOCK_130
// Stock 1.3.0's effect page labels the Vintage Emulator's K2 "Mix" while parameter 0 stands at
// five sixths (0.8333333) or more, not at 0.8333.
TEST(Vintage, K2ReadsMixAtFiveSixths) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj"};
  std::vector<std::string> steps = {kScreensFound, kSetterFound, "wait-log padmix: PAD FX wrap installed",
                                    "project-load /data/p.xpj", "insert master 0 37", "fx-param master 0 0 0.8333"};
  append(steps, kToMaster);
  append(steps, {"mod-page-text > Vintage Emulator", "note 14 127", "note 14 0",
                 "wait-log padmix: effect page: Master slot 1 \"Vintage Emulator\"", "mod-page-text Back|Bypass",
                 "fx-param master 0 0 0.8333333", "mod-page-text Mix", "quit"});
  device_run r = run_device(steps, opt);
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_FALSE(contains(page_text(r, 5), "Mix")) << page_text(r, 5);
  EXPECT_FALSE(contains(r.log(), "vemix_process")) << "no wrap on this build\n" << r.log();
  EXPECT_FALSE(contains(r.log(), "vemix: Knob FX")) << r.log();
}
#endif

// Two Mother Ducker halves on the master: each half's second call of the cycle finds its group's
// cycle_done set (the stock never sets it itself).
TEST(Duck, TheSecondCallFindsTheCycleDone) {
  device_options opt;
  opt.pre = {"printf 'vaz-project 1\\ntrack drum A\\n' > /data/p.xpj"};
  device_run r = run_device({kScreensFound, "wait-log duckfix: wrap installed", "project-load /data/p.xpj",
                             "insert master 0 7", "insert master 1 8", "audio 3", "duck", "quit"},
                            opt);
  ASSERT_EQ(r.status, 0) << r.out;
  ASSERT_FALSE(contains(r.out, "timeout")) << r.out << r.log();
  EXPECT_TRUE(contains(r.out, "duck master 0 group=0 calls=3 seen=0,1,1\n")) << r.out;
  EXPECT_TRUE(contains(r.out, "duck master 1 group=0 calls=3 seen=0,1,1\n")) << r.out;
}
