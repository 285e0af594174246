// The per-voice EQ against the closed-form Butterworth crossovers, its ramps, crossfade and
// wind-down, the voice table, and the stereo balance.
#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <array>
#include <complex>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "sample/eq/eq.h"
#include "sample/stereo.h"
#include "tests/core/log_capture.h"

namespace {

constexpr double kFs = 44100;

struct pad {
  std::vector<float> params = std::vector<float>(1200, 0.0f);
  pad() { set(0.375f, 0.375f, 0.375f, 6.0f / 127, 0); }
  void set(float lo, float mid, float hi, float lox, float hix) {
    params[617] = lo, params[618] = mid, params[619] = hi, params[614] = lox, params[613] = hix;
  }
};

class EqVoice : public ::testing::Test {
 protected:
  void SetUp() override {
    eq_voice_reset_for_tests();
    stereo_reset_for_tests();
    settings_set_value(SROW_killeq, 1);
  }
};

// Runs an impulse through a voice's slot (mono, 64-frame blocks) and gives |H(f)|^2 by a DFT.
std::vector<float> impulse(pad& p, uintptr_t voice, int n = 8192) {
  std::vector<float> x(size_t(n), 0.0f);
  x[0] = 1;
  for (int at = 0; at < n; at += 64) eq_voice_block(voice, 0x100, p.params.data(), at, x.data() + at, 64, 1);
  return x;
}
double power_at(const std::vector<float>& h, double f) {
  std::complex<double> s = 0;
  for (size_t i = 0; i < h.size(); i++) s += double(h[i]) * std::polar(1.0, -2 * M_PI * f * double(i) / kFs);
  return std::norm(s);
}
double lp2(double f, double fc) { return 1 / (1 + pow(tan(M_PI * f / kFs) / tan(M_PI * fc / kFs), 10)); }
double db(double p) { return 10 * log10(p); }

TEST_F(EqVoice, BandsFollowTheClosedFormButterworthPairs) {
  // low knob 0 (silence), mid and high unity: |H|^2 = HP_low; high 0: |H|^2 = LP_high
  struct {
    float lo, mid, hi;
    double f;
    double want;  // dB
  } cases[] = {
      {0, 0.375f, 0.375f, 200, db(1 - lp2(200, 200))},  // -3.01 dB at the low crossover
      {0.375f, 0.375f, 0, 3000, db(lp2(3000, 3000))},   // and at the high one
      {0, 0.375f, 0.375f, 50, db(1 - lp2(50, 200))},    // Low 0 at 50 Hz: about -60.2 dB
      {0.375f, 0.375f, 0, 10000, db(lp2(10000, 3000))},
  };
  uintptr_t voice = 0x1000;
  for (const auto& c : cases) {
    pad p;
    p.set(c.lo, c.mid, c.hi, 6.0f / 127, 0);
    double got = db(power_at(impulse(p, voice += 0x40), c.f));
    EXPECT_NEAR(got, c.want, 0.05) << c.f;
  }
  EXPECT_NEAR(db(1 - lp2(200, 200)), -3.0103, 1e-3);
  EXPECT_NEAR(db(1 - lp2(50, 200)), -60.2, 0.05);
}

TEST_F(EqVoice, UnityGainsAreFlatAndLowXAboveHiXUsesHiX) {
  pad p;
  p.set(0.3751f, 0.375f, 0.375f, 6.0f / 127, 0);  // not the default: a slot runs at unity (nearly)
  p.params[617] = 0.375f + 1e-7f;
  std::vector<float> h = impulse(p, 0x2000);
  for (double f : {40.0, 200.0, 1000.0, 3000.0, 12000.0}) EXPECT_NEAR(power_at(h, f), 1.0, 1e-5) << f;
  // Low X at its top (1 kHz) above Hi X at its bottom (600 Hz): both cross at 600 Hz, so the
  // low band alone is LP_600 twice
  pad q;
  q.set(0.375f, 0, 0, 1.0f, 0.5f);  // 0.5 stored = knob 0 = 600 Hz
  std::vector<float> g = impulse(q, 0x3000);
  for (double f : {300.0, 600.0, 1000.0}) EXPECT_NEAR(db(power_at(g, f)), 2 * db(lp2(f, 600)), 0.05) << f;
}

TEST_F(EqVoice, DefaultsClaimNoSlotAndLongBlocksPassDry) {
  pad p;
  std::vector<float> x(130, 0.25f), y = x;
  eq_voice_block(0x4000, 0x100, p.params.data(), 0, x.data(), 64, 2);
  EXPECT_EQ(x, y);
  EXPECT_EQ(eq_voice_active_count(), 0);
  p.set(0, 0.375f, 0.375f, 6.0f / 127, 0);
  eq_voice_block(0x4000, 0x100, p.params.data(), 1, x.data(), 65, 2);
  EXPECT_EQ(x, y);
  EXPECT_EQ(eq_voice_active_count(), 0);
  eq_voice_block(0x4000, 0x100, nullptr, 1, x.data(), 64, 2);
  EXPECT_EQ(x, y);
}

TEST_F(EqVoice, GainsRampAcrossABlockAndTheEqFadesInOnASoundingVoice) {
  // high band only (low and mid 0): a DC input is gone after the first block; a Nyquist-rate
  // signal goes through the high band whole, so its frames show the gains
  pad p;
  p.set(0, 0, 0.375f, 6.0f / 127, 0);
  std::vector<float> x(64);
  for (int i = 0; i < 64; i++) x[size_t(i)] = (i & 1) ? -1.0f : 1.0f;
  std::vector<float> dry = x;
  // a voice already sounding (fresh word nonzero): dry + (i / n) x (wet - dry)
  eq_voice_block(0x5000, 0x100, p.params.data(), 7, x.data(), 64, 1);
  EXPECT_EQ(eq_voice_active_count(), 1);
  EXPECT_NEAR(x[0], dry[0] * (63.0f / 64), 0.02f);  // frame 1: one 64th filtered
  // turn High to 0 on the next block: frame i gets (i + 1) / 64 of the way
  p.set(0, 0, 0, 6.0f / 127, 0);
  std::vector<float> y(64);
  for (int i = 0; i < 64; i++) y[size_t(i)] = (i & 1) ? -1.0f : 1.0f;
  eq_voice_block(0x5000, 0x100, p.params.data(), 8, y.data(), 64, 1);
  for (int i : {0, 31, 63}) EXPECT_NEAR(fabsf(y[size_t(i)]), 1.0f - float(i + 1) / 64, 0.03f) << i;
  // Bypass: a wind-down to unity over one block, the slot keeps filtering
  eq_bypass_set(1);
  std::vector<float> z(64);
  for (int i = 0; i < 64; i++) z[size_t(i)] = (i & 1) ? -1.0f : 1.0f;
  eq_voice_block(0x5000, 0x100, p.params.data(), 9, z.data(), 64, 1);
  for (int i : {0, 31, 63}) EXPECT_NEAR(fabsf(z[size_t(i)]), float(i + 1) / 64, 0.03f) << i;
  EXPECT_EQ(eq_voice_active_count(), 1);
  // the voice restarts (fresh) while bypassed: released, its audio untouched
  std::vector<float> w(64, 0.5f), w0 = w;
  eq_voice_block(0x5000, 0x100, p.params.data(), 0, w.data(), 64, 1);
  EXPECT_EQ(w, w0);
  EXPECT_EQ(eq_voice_active_count(), 0);
}

// The fade-in on a sounding voice, frame by frame, against the same block filtered by a fresh
// voice (no fade): frame i is dry + ((i + 1) / n) x (wet - dry), the last one all wet.
TEST_F(EqVoice, TheFadeInReachesTheFilteredBlockFrameByFrame) {
  pad p;
  p.set(0, 0.375f, 0.2f, 6.0f / 127, 0);
  std::vector<float> dry(64);
  for (int i = 0; i < 64; i++) dry[size_t(i)] = float(sin(0.3 * i) + 0.5 * sin(2.1 * i));
  std::vector<float> wet = dry, faded = dry;
  eq_voice_block(0x6000, 0x100, p.params.data(), 0, wet.data(), 64, 1);
  eq_voice_block(0x6100, 0x100, p.params.data(), 5, faded.data(), 64, 1);
  for (int i : {0, 31, 63}) {
    float want = dry[size_t(i)] + float(i + 1) / 64 * (wet[size_t(i)] - dry[size_t(i)]);
    EXPECT_NEAR(faded[size_t(i)], want, 1e-5f) << i;
  }
  EXPECT_GT(fabsf(wet[63] - dry[63]), 0.05f) << "the filter changes the block";
}

TEST_F(EqVoice, AFullTableLogsOnceAndThreadsNeverShareASlot) {
  pad p;
  p.set(0.2f, 0.375f, 0.375f, 6.0f / 127, 0);
  std::vector<float> x(64, 0.1f);
  std::thread a([&] {
    std::vector<float> b(64);
    for (int v = 0; v < 256; v++) eq_voice_block(0x100000 + uintptr_t(v) * 16, 0x100, p.params.data(), 0, b.data(), 64, 1);
  });
  std::thread c([&] {
    std::vector<float> b(64);
    for (int v = 256; v < 512; v++) eq_voice_block(0x100000 + uintptr_t(v) * 16, 0x100, p.params.data(), 0, b.data(), 64, 1);
  });
  a.join();
  c.join();
  EXPECT_EQ(eq_voice_active_count(), 512);  // 512 voices, 512 slots: none shared, none lost
  std::vector<float> y = x;
  eq_voice_block(0x900000, 0x100, p.params.data(), 0, y.data(), 64, 1);
  eq_voice_block(0x900010, 0x100, p.params.data(), 0, y.data(), 64, 1);
  EXPECT_EQ(y, x);  // the 513th and 514th play unfiltered
  EXPECT_EQ(log_lines("eq: voice table full -- EQ off for new voices").size(), 1u);
}

// The curve's row at column x as the page draws it, from a measured |H|.
int curve_row(double mag, int c) {
  double d = 20 * log10(mag + 1e-9);
  return c + 1 + int(std::clamp((6 - d) / 42, 0.0, 1.0) * (186 - c) + 1e-6);
}

TEST_F(EqVoice, TheDrawnCurveFollowsTheMeasuredResponse) {
  constexpr int kW = 320, kH = 164, kTop = 76, kPlot = 88;
  std::vector<uint32_t> px(kW * kH);
  struct {
    float knobs[5];
    int grey;
  } cases[] = {{{0.0f, 0.5f, 0.5f, 0.5f, 0.5f}, 0}, {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 1}, {{0.8f, 0.3f, 1.0f, 0.2f, 0.7f}, 0}};
  uintptr_t voice = 0x8000;
  for (const auto& c : cases) {
    pad p;
    for (int i = 0; i < 5; i++) p.params[size_t(std::array<int, 5>{617, 618, 619, 614, 613}[size_t(i)])] = eq_value_from_knob(i, c.knobs[i]);
    p.params[617] += 1e-7f;  // a slot even at the defaults
    std::vector<float> h = impulse(p, voice += 0x40);
    eq_draw(px.data(), kW, kH, kTop, kPlot, c.knobs, 0, c.grey);
    for (int x : {20, 60, 120, 180, 240, 300}) {
      double f = 30 * pow(600.0, (x - 15) / 289.0);
      double measured = sqrt(power_at(h, f));
      EXPECT_NEAR(20 * log10(eq_response(c.knobs, f) + 1e-9), 20 * log10(measured + 1e-9), 0.01) << f;
      int y = curve_row(measured, kPlot);
      bool hit = false;
      for (int dy = -1; dy <= 1; dy++) hit |= px[size_t((y + dy - kTop) * kW + x)] == (c.grey ? 0x808080u : 0xFFFFFFu);
      EXPECT_TRUE(hit) << x << " row " << y;
    }
  }
  // flat: on the 0 dB line's row
  const float flat[5] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  eq_draw(px.data(), kW, kH, kTop, kPlot, flat, 0, 0);
  const int zero_db = kPlot + 1 + (187 - kPlot) / 7;
  for (int x : {30, 150, 290}) EXPECT_EQ(px[size_t((zero_db - kTop) * kW + x)], 0xFFFFFFu) << x;
}

TEST(StereoBalance, NumbersTextsAndValues) {
  struct {
    float stored;
    int number;
    const char* text;
  } cases[] = {{0, 50, "St"}, {0.25f, 75, "R25"}, {0.706f, 20, "L30"}, {0.5f, 100, "R Mono"}, {0.51f, 0, "L Mono"},
               {-1, 50, "St"}, {1.5f, 50, "St"}};
  for (const auto& c : cases) {
    int d = stereo_number(c.stored);
    char text[16];
    stereo_text(d, text, sizeof text);
    EXPECT_EQ(d, c.number) << c.stored;
    EXPECT_STREQ(text, c.text) << c.stored;
  }
  EXPECT_FLOAT_EQ(stereo_value(50), 0);
  EXPECT_FLOAT_EQ(stereo_value(100), 0.5f);
  EXPECT_FLOAT_EQ(stereo_value(0), 0.51f);
  EXPECT_NEAR(stereo_value(20), 0.706f, 1e-6);
}

TEST(StereoBalance, RampsOnASoundingVoiceAndStartsSetOnAFreshOne) {
  stereo_reset_for_tests();
  std::vector<float> params(1200, 0.0f);
  std::vector<float> b(128);
  auto fill = [&] {
    for (int i = 0; i < 64; i++) b[size_t(2 * i)] = 0, b[size_t(2 * i + 1)] = 1;
  };
  fill();
  stereo_balance(0x7000, 0x100, params.data(), b.data(), 64, 1);  // St: untouched
  EXPECT_EQ(b[0], 0);
  params[612] = 0.5f;  // R Mono on the sounding voice: L[i] = i / 64
  fill();
  stereo_balance(0x7000, 0x100, params.data(), b.data(), 64, 0);
  for (int i : {1, 32, 64}) EXPECT_FLOAT_EQ(b[size_t(2 * (i - 1))], float(i) / 64) << i;
  fill();
  stereo_balance(0x7010, 0x100, params.data(), b.data(), 64, 1);  // a new voice: set from the start
  EXPECT_FLOAT_EQ(b[0], 1);
  params[612] = 0.51f;  // L Mono: the right channel takes the left
  fill();
  stereo_balance(0x7020, 0x100, params.data(), b.data(), 64, 1);
  EXPECT_FLOAT_EQ(b[1], 0);
}

}  // namespace
