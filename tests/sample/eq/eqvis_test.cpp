// The spectrum against a direct DFT, its ballistics and target changes; the knob page
// controller on a fake clock.
#include <gtest/gtest.h>
#include <math.h>

#include <complex>
#include <map>
#include <vector>

#include "sample/eq/eq.h"
#include "ui/ktake.h"

namespace {

constexpr uintptr_t kPad = 0x1000, kVoice = 0x2000;

void feed_sine(double hz, int frames, double amp = 1.0) {
  static int64_t t = 0;
  std::vector<float> b(64);
  for (int done = 0; done < frames; done += 64) {
    for (int i = 0; i < 64; i++, t++) b[size_t(i)] = float(amp * sin(2 * M_PI * hz * double(t) / 44100));
    eq_vis_voice(kVoice, kPad, 0, b.data(), 64, 1);
  }
}

// The band's level by a direct DFT of the newest 1024 samples, windowed.
double direct(int band) {
  std::vector<float> x(1024);
  eq_vis_read(x.data(), 1024);
  double best = 0;
  int lo = int(eq_band_lo(band) / (44100.0 / 1024)), hi = int(eq_band_lo(band + 1) / (44100.0 / 1024));
  for (int b = lo; b <= std::min(hi, 511); b++) {
    std::complex<double> s = 0;
    for (int i = 0; i < 1024; i++)
      s += double(x[size_t(i)]) * (0.5 - 0.5 * cos(2 * M_PI * i / 1023)) * std::polar(1.0, -2 * M_PI * b * i / 1024.0);
    best = std::max(best, std::norm(s));
  }
  return 10 * log10(best + 1e-12) - 48.164803;
}

int band_of(double hz) { return int(72 * log(hz / 30) / log(600.0)); }

TEST(EqSpectrum, BandsMatchADirectDft) {
  eq_vis_target(kPad);
  for (double hz : {990.53, 1000.0, 100.0, 10000.0}) {
    eq_spectrum_clear();
    feed_sine(hz, 2048);
    eq_spectrum_tick();
    float level[72], peak[72];
    eq_spectrum_levels(level, peak);
    int k = band_of(hz);
    EXPECT_NEAR(level[k], direct(k), 0.01) << hz;
    EXPECT_NEAR(level[k], 0, 1.5) << hz;  // a full-scale sine reads about 0 dB
  }
  EXPECT_EQ(band_of(1000), 39);
  // the lowest bands lie inside bin 0 and show its level
  eq_spectrum_clear();
  feed_sine(20, 2048);
  eq_spectrum_tick();
  float level[72], peak[72];
  eq_spectrum_levels(level, peak);
  int k = 0;
  for (; eq_band_lo(k + 1) < 44100.0 / 1024; k++) EXPECT_NEAR(level[k], direct(0), 0.01) << k;
  EXPECT_EQ(k, 4) << "bands 0 to 3 are narrower than the first bin";
  EXPECT_GT(level[0], -30) << "a full-scale 20 Hz tone lights bin 0";
}

TEST(EqSpectrum, PeaksHoldThenFallAndATargetChangeZeroesTheRing) {
  eq_vis_target(kPad);
  eq_spectrum_clear();
  feed_sine(1000, 2048);
  eq_spectrum_tick();
  float level[72], peak[72];
  eq_spectrum_levels(level, peak);
  const float top = level[39];
  for (int t = 0; t < 20; t++) eq_spectrum_tick();  // no new audio: levels fall 1 dB a tick
  eq_spectrum_levels(level, peak);
  EXPECT_FLOAT_EQ(level[39], top - 20);
  EXPECT_FLOAT_EQ(peak[39], top);  // held 20 ticks
  eq_spectrum_tick();
  eq_spectrum_levels(level, peak);
  EXPECT_FLOAT_EQ(peak[39], top - 1.5f);
  for (int t = 0; t < 200; t++) eq_spectrum_tick();
  eq_spectrum_levels(level, peak);
  EXPECT_FLOAT_EQ(level[39], -120);
  // another source: its audio only, the ring zeroed
  eq_vis_target(kPad + 1);
  std::vector<float> x(1024, 1.0f);
  eq_vis_read(x.data(), 1024);
  EXPECT_EQ(x, std::vector<float>(1024, 0.0f));
  feed_sine(1000, 256);  // not the target's voice: nothing arrives
  eq_vis_read(x.data(), 1024);
  EXPECT_EQ(x, std::vector<float>(1024, 0.0f));
  eq_vis_target(0);
}

// Of two voices of the target pad the newest (a fresh block) feeds the ring, the older one is
// left out; an effect's planar output of the target goes in as the mean of its two channels.
TEST(EqSpectrum, TheNewestVoiceFeedsAndPlanarInputIsMixed) {
  eq_vis_target(kPad + 2);
  eq_vis_target(kPad);
  std::vector<float> one(64, 0.25f), two(64, -0.5f), got(64);
  eq_vis_voice(kVoice, kPad, 1, one.data(), 64, 1);
  eq_vis_voice(kVoice + 1, kPad, 1, two.data(), 64, 1);  // a newer voice starts
  eq_vis_voice(kVoice, kPad, 0, one.data(), 64, 1);      // the older one goes on: left out
  eq_vis_read(got.data(), 64);
  EXPECT_EQ(got, two);
  std::vector<float> l(64, 1.0f), r(64, 0.5f);
  const float* planar[2] = {l.data(), r.data()};
  eq_vis_capture_planar(kPad, planar, 64, 2);
  eq_vis_read(got.data(), 64);
  EXPECT_EQ(got, std::vector<float>(64, 0.75f));
  eq_vis_capture_planar(kPad + 1, planar, 64, 2);  // not the target
  eq_vis_read(got.data(), 64);
  EXPECT_EQ(got, std::vector<float>(64, 0.75f));
  eq_vis_target(0);
}

// ---- the knob page controller ----

int64_t clock_now = 100000;
int64_t fake_clock() { return clock_now; }

struct page_values {
  float v[5] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  std::vector<std::pair<int, float>> sets;
  std::vector<int> erases;
};
std::map<uintptr_t, page_values> values;
float get(uintptr_t t, int i) { return values[t].v[i]; }
// the stock applies the write later: get keeps the old value
void set(uintptr_t t, int i, float v) { values[t].sets.push_back({i, v}); }
void erase(int i) { values[1].erases.push_back(i); }

class EqKnobs : public ::testing::Test {
 protected:
  void SetUp() override {
    eq_knobs_use_clock(fake_clock);
    clock_now += 10000;
    values.clear();
    eq_knobs_open();
  }
  eq_knob_page page{1, get, set, erase};
};

TEST_F(EqKnobs, EncoderStepsSnapAtTheCentreAndReadBackWaits) {
  struct {
    float start;
    int value;
    float want;
  } cases[] = {
      {0.49f, 1, 0.5f},                   // snaps
      {0.499f, 1, 0.499f + 1.0f / 127},  // 0.5069: outside the snap
      {0.9f, 63, 1.0f},                   // 63 steps up, clamped
      {0.9f, 65, 0.9f - 63.0f / 127},     // 63 down
      {0.9f, 64, 0.9f - 64.0f / 127},     // 64 down
  };
  for (const auto& c : cases) {
    clock_now += 1000;
    values[1].v[0] = c.start;
    values[1].sets.clear();
    EXPECT_EQ(eq_knobs_cc(&page, 100, c.value, 0, 0), 1);
    ASSERT_EQ(values[1].sets.size(), 1u);
    EXPECT_NEAR(values[1].sets[0].second, c.want, 1e-5) << c.start << " " << c.value;
    EXPECT_NEAR(eq_knob_cur(&page, 0), c.want, 1e-5);  // the written value for 500 ms
    clock_now += 499;
    EXPECT_NEAR(eq_knob_cur(&page, 0), c.want, 1e-5);
    clock_now += 1;
    EXPECT_FLOAT_EQ(eq_knob_cur(&page, 0), c.start);  // then the stock's
  }
  EXPECT_EQ(eq_knobs_cc(&page, 19, 1, 0, 0), 0);
}

TEST_F(EqKnobs, ShiftK2MovesBothCrossoversAndEraseComesOnceASecond) {
  EXPECT_EQ(eq_knobs_cc(&page, 17, 40, 1, 0), 1);
  EXPECT_TRUE(values[1].sets.empty());  // the first event of the gesture only records
  eq_knobs_cc(&page, 17, 50, 1, 0);
  ASSERT_EQ(values[1].sets.size(), 2u);
  EXPECT_EQ(values[1].sets[0].first, 3);
  EXPECT_NEAR(values[1].sets[0].second, 0.5f + 10.0f / 127, 1e-6);
  EXPECT_EQ(values[1].sets[1].first, 4);
  EXPECT_NEAR(values[1].sets[1].second, 0.5f + 10.0f / 127, 1e-6);
  // ERASE held: one erase per gesture, at most one a second
  for (int i = 0; i < 10; i++, clock_now += 200) eq_knobs_cc(&page, 16, 60 + i, 0, 1);
  EXPECT_EQ(values[1].erases, std::vector<int>{0});
  clock_now += 1001;
  eq_knobs_cc(&page, 18, 60, 1, 1);
  EXPECT_EQ(values[1].erases, (std::vector<int>{0, 4}));
}

// With SHIFT the encoder edits Lo X on the first column and moves both crossovers on the middle
// one (and forgets K2's gesture); held ERASE makes it do nothing.
TEST_F(EqKnobs, ShiftEncoderMovesTheCrossoversAndEraseStopsIt) {
  EXPECT_EQ(eq_knobs_cc(&page, 100, 1, 1, 0), 1);
  ASSERT_EQ(values[1].sets.size(), 1u);
  EXPECT_EQ(values[1].sets[0].first, 3);
  EXPECT_NEAR(values[1].sets[0].second, 0.5f + 1.0f / 127, 1e-6);
  clock_now += 1000;
  values[1].sets.clear();
  eq_knobs_cc(&page, 17, 40, 1, 0);  // focus 1; K2's position recorded
  EXPECT_EQ(eq_knobs_cc(&page, 100, 2, 1, 0), 1);
  ASSERT_EQ(values[1].sets.size(), 2u);
  EXPECT_EQ(values[1].sets[0].first, 3);
  EXPECT_EQ(values[1].sets[1].first, 4);
  for (const auto& w : values[1].sets) EXPECT_NEAR(w.second, 0.5f + 2.0f / 127, 1e-6) << w.first;
  values[1].sets.clear();
  eq_knobs_cc(&page, 17, 50, 1, 0);
  EXPECT_TRUE(values[1].sets.empty()) << "the encoder ended K2's gesture";
  EXPECT_EQ(eq_knobs_cc(&page, 100, 5, 0, 1), 1);
  EXPECT_EQ(eq_knobs_cc(&page, 100, 5, 1, 1), 1);
  EXPECT_TRUE(values[1].sets.empty());
  EXPECT_TRUE(values[1].erases.empty());
}

// K1 turned as the controller dispatcher sees it: counted first.
void k1(const eq_knob_page* p, int value) {
  ktake_cc(0);
  eq_knobs_cc(p, 16, value, 0, 0);
}

TEST_F(EqKnobs, AnotherTargetResetsTheTakeover) {
  // pickup: the knob far from the value writes nothing until it meets it
  values[1].v[0] = 0.2f;
  k1(&page, 127);
  k1(&page, 126);
  EXPECT_TRUE(values[1].sets.empty());
  k1(&page, 26);
  k1(&page, 25);
  EXPECT_FALSE(values[1].sets.empty());
  eq_knob_page other{2, get, set, nullptr};
  values[2].v[0] = 0.9f;
  k1(&other, 24);
  k1(&other, 23);
  EXPECT_TRUE(values[2].sets.empty());
  EXPECT_EQ(eq_knob_focus(), 0);
  eq_focus_step(1);
  EXPECT_EQ(eq_knob_focus(), 2);
}

}  // namespace
