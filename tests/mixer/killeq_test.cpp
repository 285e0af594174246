// The Kill EQ's band split through its wrap, over fake stock effects: the bands against the
// closed-form Butterworth response, the fresh pass, ramps and the start crossfade, the marker
// and the slot table.
#include "mixer/killeq.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <deque>
#include <vector>

#include "audio/stock_audio.h"
#include "log_capture.h"

namespace {

constexpr uintptr_t kPeqClass = 0x7e0;
constexpr uint32_t kIdentity = 0x51455031u;
constexpr double kRate = 44100;

struct fake_proc {
  uintptr_t klass = kPeqClass;
  uint32_t identity = kIdentity;
  float* params = nullptr;
};
struct fake_effect {
  fake_proc* proc;
  int32_t state = 2;
  float params[16] = {};
  fake_proc own;
  fake_effect() : proc(&own) {
    own.params = params;
    int ids[9];
    float values[9];
    for (int i = 0, n = killeq_defaults(ids, values); i < n; i++) params[ids[i]] = values[i];
    params[1] = 0.25f;  // the stock EQ's own sound doubles the block
  }
};

struct capture_rec {
  uintptr_t source;
  int frames, count;
  float second;  // channel 0's second sample
};
std::vector<capture_rec> captures;
int fresh_calls, stock_calls;

float get(uintptr_t e, int i) { return reinterpret_cast<fake_effect*>(e)->params[i]; }
void set(uintptr_t e, int i, float v) { reinterpret_cast<fake_effect*>(e)->params[i] = v; }
float proc_get(uintptr_t p, int i) { return reinterpret_cast<fake_proc*>(p)->params[i]; }
// The stock EQ: a gain of 8 x parameter 1 on every channel of a block that holds sound.
void stock_process(uintptr_t e, uintptr_t b, int frames) {
  stock_calls++;
  auto* block = reinterpret_cast<stock_audio_block*>(b);
  if (block->flags & 1) return;
  float g = 8 * reinterpret_cast<fake_effect*>(e)->params[1];
  for (uint32_t c = 0; c < block->channels; c++)
    for (int i = 0; i < frames; i++) block->buffers[c][i] *= g;
}
int fresh(uintptr_t, long) { return fresh_calls++, 1; }
void capture(uintptr_t source, const float* const* ch, int frames, int count) {
  captures.push_back({source, frames, count, ch[0][1]});
}

killeq_stock stock() {
  killeq_stock s{};
  s.get = get, s.set = set, s.proc_get = proc_get, s.process = stock_process, s.fresh = fresh, s.capture = capture;
  s.peq_class = kPeqClass, s.peq_identity = kIdentity;
  s.fx_proc = offsetof(fake_effect, proc), s.fx_state = offsetof(fake_effect, state);
  s.proc_identity = offsetof(fake_proc, identity);
  s.block_channels = offsetof(stock_audio_block, channels), s.block_flags = offsetof(stock_audio_block, flags);
  s.block_buffers = offsetof(stock_audio_block, buffers);
  return s;
}
const killeq_stock kStock = stock();

// A block of `channels` channels, each `frames` long.
struct block {
  std::vector<std::vector<float>> ch;
  std::vector<float*> ptrs;
  stock_audio_block b{};
  block(int channels, int frames, float fill = 0) : ch(size_t(channels), std::vector<float>(size_t(frames), fill)) {
    for (auto& c : ch) ptrs.push_back(c.data());
    b = {uint32_t(channels), frames, 0, ptrs.data()};
  }
};

void run(fake_effect& fx, block& b, int frames) {
  killeq_process(uintptr_t(&fx), uintptr_t(&b.b), frames);
}

class KillEq : public testing::Test {
 protected:
  void SetUp() override {
    killeq_reset_for_tests();
    killeq_use(&kStock);
    captures.clear();
    fresh_calls = stock_calls = 0;
  }
  void TearDown() override { killeq_use(nullptr); }
  // One band on (gain 0.5: unity), the others silent; the slot started and ramped first.
  static void band_only(fake_effect& fx, int band) {
    const int gains[3] = {14, 10, 2};
    for (int b = 0; b < 3; b++) fx.params[gains[b]] = b == band ? 0.5f : 0.0f;
    block quiet(1, 1024);
    run(fx, quiet, 1024);
  }
  // The impulse response, `blocks` blocks of 1024 frames, on channel 0 of a mono block.
  static std::vector<float> impulse(fake_effect& fx, int blocks = 16) {
    std::vector<float> h;
    for (int k = 0; k < blocks; k++) {
      block b(1, 1024);
      if (k == 0) b.ch[0][0] = 1;
      run(fx, b, 1024);
      h.insert(h.end(), b.ch[0].begin(), b.ch[0].end());
    }
    return h;
  }
};

double power_db(const std::vector<float>& h, double hz) {
  std::complex<double> sum = 0;
  for (size_t n = 0; n < h.size(); n++) sum += double(h[n]) * std::polar(1.0, -2 * M_PI * hz * double(n) / kRate);
  return 10 * std::log10(std::norm(sum));
}
double lp(double f, double fc) {
  return 1 / (1 + std::pow(std::tan(M_PI * f / kRate) / std::tan(M_PI * fc / kRate), 10));
}
double db(double p) { return 10 * std::log10(p); }

}  // namespace

TEST_F(KillEq, MarkerCurvesAndDefaults) {
  struct {
    float p4, p5, p6;
    int marked;
  } marks[] = {{0, 1, 0.5f, 1},      {0.0009f, 0.9991f, 0.5009f, 1}, {0.001f, 1, 0.5f, 0}, {0.01f, 1, 0.5f, 0},
               {0, 0.999f, 0.5f, 0}, {0, 1, 0.5011f, 0},             {0, 1, 0.4989f, 0}};
  for (auto& m : marks) EXPECT_EQ(killeq_marked(m.p4, m.p5, m.p6), m.marked) << m.p4 << " " << m.p5 << " " << m.p6;
  EXPECT_NEAR(killeq_hz_from_param(1, 0.4694f), 2999.8, 0.05);
  EXPECT_NEAR(killeq_hz_from_param(0, 0.5783f), 199.99, 0.005);
  EXPECT_NEAR(killeq_hz_from_param(1, 1), 20000, 0.5);
  EXPECT_NEAR(killeq_hz_from_param(0, 1), 1000, 0.05);
  EXPECT_EQ(killeq_param_from_hz(0, 5), 0.0f);
  EXPECT_EQ(killeq_param_from_hz(1, 40000), 1.0f);
  int ids[9];
  float values[9];
  ASSERT_EQ(killeq_defaults(ids, values), 9);
  const int want_ids[9] = {4, 5, 6, 14, 10, 2, 12, 0, 8};
  const float want[9] = {0, 1, 0.5f, 0.5f, 0.5f, 0.5f, 0.5783f, 0.4694f, 0.5815f};
  for (int i = 0; i < 9; i++) {
    EXPECT_EQ(ids[i], want_ids[i]);
    EXPECT_NEAR(values[i], want[i], 1e-4) << "parameter " << ids[i];
  }
}

// Knob positions and the writes a knob makes: a crossover moves the mid frequency with it.
TEST_F(KillEq, KnobsAndTheirWrites) {
  fake_effect fx;
  EXPECT_NEAR(killeq_knob(uintptr_t(&fx), 3), 0.5f, 1e-4);  // 200 Hz
  EXPECT_NEAR(killeq_knob(uintptr_t(&fx), 4), 0.5f, 1e-4);  // 3 kHz
  EXPECT_FLOAT_EQ(killeq_knob(uintptr_t(&fx), 0), 0.5f);
  int ids[2];
  float values[2];
  ASSERT_EQ(killeq_params(uintptr_t(&fx), 2, ids, values, 0.8f), 1);
  EXPECT_EQ(ids[0], 2);
  EXPECT_FLOAT_EQ(values[0], 0.8f);
  ASSERT_EQ(killeq_params(uintptr_t(&fx), 4, ids, values, 1.0f), 2);  // High X at 15 kHz
  EXPECT_EQ(ids[0], 0);
  EXPECT_NEAR(killeq_hz_from_param(1, values[0]), 15000, 1);
  EXPECT_EQ(ids[1], 8);
  EXPECT_NEAR(82 * std::exp(3.8620126 * values[1]), std::sqrt(200.0 * 15000), 1);
  killeq_write(uintptr_t(&fx), 3, 0.0f);  // Low X at 40 Hz
  EXPECT_NEAR(killeq_hz_from_param(0, fx.params[12]), 40, 0.01);
  EXPECT_NEAR(82 * std::exp(3.8620126 * fx.params[8]), std::sqrt(40.0 * 3000), 0.5);
  EXPECT_EQ(killeq_params(uintptr_t(&fx), 5, ids, values, 0.5f), 0);
  EXPECT_TRUE(killeq_is(uintptr_t(&fx)));
  fx.own.identity = 0;
  EXPECT_FALSE(killeq_is_peq2(uintptr_t(&fx)));
  EXPECT_FALSE(killeq_is(0));
}

// One band on at a time, impulse through the DSP against |LP|^2 = 1/(1 + (tan(pi f/fs)/tan(pi fc/fs))^10).
TEST_F(KillEq, BandsFollowTheClosedForm) {
  struct {
    float low_hz, high_hz;
    int band;
    double hz;
  } cases[] = {
      {200, 20000, 0, 200},  {200, 20000, 0, 400},  {200, 20000, 0, 100},  {200, 20000, 1, 200},
      {200, 20000, 1, 50},   {200, 3000, 1, 1000},  {200, 3000, 1, 6000},  {200, 3000, 2, 3000},
      {200, 3000, 2, 750},   {200, 3000, 2, 12000}, {40, 600, 0, 30},      {1000, 15000, 2, 15000},
  };
  for (auto& c : cases) {
    killeq_reset_for_tests();
    fake_effect fx;
    fx.params[12] = killeq_param_from_hz(0, c.low_hz);
    fx.params[0] = killeq_param_from_hz(1, c.high_hz);
    double low = killeq_hz_from_param(0, fx.params[12]), high = killeq_hz_from_param(1, fx.params[0]);
    band_only(fx, c.band);
    double want = c.band == 0   ? lp(c.hz, low) * lp(c.hz, high)
                  : c.band == 1 ? (1 - lp(c.hz, low)) * lp(c.hz, high)
                                : 1 - lp(c.hz, high);
    EXPECT_NEAR(power_db(impulse(fx), c.hz), db(want), 0.01) << "band " << c.band << " at " << c.hz << " Hz";
  }
  // the figures of the curve itself
  EXPECT_NEAR(db(lp(200, 200)), -3.0103, 1e-4);
  EXPECT_NEAR(db(lp(400, 200)), -30.12, 0.01);
  EXPECT_NEAR(db(1 - lp(50, 200)), -60.21, 0.01);
}

// Started, then back at unity: the bands sum to an allpass.
TEST_F(KillEq, AStartedSlotAtUnityIsAnAllpass) {
  fake_effect fx;
  band_only(fx, 1);
  fx.params[14] = fx.params[2] = 0.5f;
  block settle(1, 1024);
  run(fx, settle, 1024);
  std::vector<float> h = impulse(fx);
  for (double hz : {30.0, 200.0, 1000.0, 3000.0, 9000.0, 18000.0})
    EXPECT_NEAR(std::sqrt(std::pow(10, power_db(h, hz) / 10)), 1.0, 1e-5) << hz << " Hz";
}

// A fresh instance at its creation values gives its input back, sample for sample, and stays
// unstarted; the stock ran on the block all the same, and Knob FX saw each block first.
TEST_F(KillEq, AFreshInstanceIsBitExact) {
  fake_effect fx;
  for (int k = 0; k < 3; k++) {
    block b(2, 128);
    for (int i = 0; i < 128; i++) b.ch[0][size_t(i)] = std::sin(0.1f * float(i + 128 * k)), b.ch[1][size_t(i)] = 0.3f - 0.001f * float(i);
    block dry = b;
    b.b.flags = 1 * (k == 2);  // flagged empty: processed as silence
    run(fx, b, 128);
    for (int c = 0; c < 2; c++)
      for (int i = 0; i < 128; i++) ASSERT_EQ(b.ch[size_t(c)][size_t(i)], k == 2 ? 0.0f : dry.ch[size_t(c)][size_t(i)]);
    EXPECT_EQ(b.b.flags & 1, 0);
  }
  EXPECT_EQ(stock_calls, 3);
  EXPECT_EQ(fresh_calls, 3);
  ASSERT_EQ(captures.size(), 3u);
  EXPECT_EQ(captures[0].count, 2);
  EXPECT_FLOAT_EQ(captures[0].second, std::sin(0.1f));  // the dry input, not the doubled stock output
}

// Turning a gain from unity starts the slot: its first block fades from dry to processed, and
// each ramp takes exactly one block: at 0 the next block is silent.
TEST_F(KillEq, StartFadeAndRampsTakeOneBlock) {
  fake_effect fx, unity;
  fx.params[14] = fx.params[10] = fx.params[2] = 0.0f;
  block b(2, 256, 0.5f);
  run(fx, b, 256);
  EXPECT_NEAR(b.ch[0][0], 0.5f, 0.5f * 2 / 256 + 1e-6) << "the fade starts at the dry input";
  EXPECT_NEAR(b.ch[1][255], 0.0f, 1e-7) << "and ends on the processed, ramped to silence";
  block next(2, 256, 0.5f);
  run(fx, next, 256);
  for (float v : next.ch[0]) ASSERT_EQ(v, 0.0f);
  // from silence back to unity: a ramp over one block of the allpass a started unity slot plays
  unity.params[14] = 0.0f;
  block start(2, 256, 0.5f), start2(2, 256, 0.5f);
  run(unity, start, 256);
  unity.params[14] = 0.5f;
  run(unity, start2, 256);  // ramped back to unity over this block
  fx.params[14] = fx.params[10] = fx.params[2] = 0.5f;
  block up(2, 256, 0.5f), ref(2, 256, 0.5f);
  run(fx, up, 256);
  run(unity, ref, 256);
  for (int i = 0; i < 256; i += 17) EXPECT_NEAR(up.ch[0][size_t(i)], float(i + 1) / 256 * ref.ch[0][size_t(i)], 2e-6) << i;
}

TEST_F(KillEq, LowCrossoverAboveTheHighOneIsLowered) {
  fake_effect above, at;
  above.params[12] = 1.0f;   // 1 kHz
  above.params[0] = 0.0f;    // 560 Hz
  at.params[0] = 0.0f;
  at.params[12] = killeq_param_from_hz(0, 560);
  band_only(above, 0);
  band_only(at, 0);
  std::vector<float> a = impulse(above, 2), b = impulse(at, 2);
  for (size_t i = 0; i < a.size(); i++) ASSERT_NEAR(a[i], b[i], 1e-4) << i;
}

// What plays as the stock EQ alone: an unmarked one, one not yet processing, blocks out of range.
TEST_F(KillEq, OthersPlayAsStock) {
  struct {
    float p4, p5, p6;
    int32_t state;
    int channels, frames;
  } cases[] = {{0.01f, 1, 0.5f, 2, 2, 128}, {0, 0.999f, 0.5f, 2, 2, 128}, {0, 1, 0.5011f, 2, 2, 128},
               {0, 1, 0.5f, 1, 2, 128},     {0, 1, 0.5f, 2, 0, 128},      {0, 1, 0.5f, 2, 2, 1025},
               {0, 1, 0.5f, 2, 2, 0}};
  for (auto& c : cases) {
    fake_effect fx;
    fx.params[4] = c.p4, fx.params[5] = c.p5, fx.params[6] = c.p6;
    fx.state = c.state;
    fx.params[14] = 0;  // a Kill EQ would start and fade
    block b(c.channels, 1100, 0.25f);
    run(fx, b, c.frames);
    for (int ch = 0; ch < c.channels; ch++)
      for (int i = 0; i < c.frames; i++)
        ASSERT_EQ(b.ch[size_t(ch)][size_t(i)], 0.5f) << c.p4 << " " << c.p5 << " " << c.p6 << " " << c.state;
  }
  EXPECT_EQ(captures.size(), 5u) << "only blocks with frames and channels are captured";
}

// A third channel keeps the stock output; a mono block is processed on its one channel.
TEST_F(KillEq, OnlyTheFirstTwoChannels) {
  fake_effect fx;
  fx.params[14] = fx.params[10] = fx.params[2] = 0.0f;
  block b(3, 64, 0.25f);
  run(fx, b, 64);
  EXPECT_NEAR(b.ch[1][63], 0.0f, 1e-7);
  EXPECT_EQ(b.ch[2][63], 0.5f);
  fake_effect mono;
  mono.params[14] = mono.params[10] = mono.params[2] = 0.0f;
  block m(1, 64, 0.25f);
  run(mono, m, 64);
  EXPECT_NEAR(m.ch[0][63], 0.0f, 1e-7);
}

// Sixty-four instances play at once; the 65th plays as stock and the table-full line is logged
// once. An instance that has not played for 20001 blocks gives its slot up.
TEST_F(KillEq, SixtyFifthInstanceAndStaleSlots) {
  std::deque<fake_effect> fx(66);
  for (auto& f : fx) f.params[14] = 0;
  for (int k = 0; k < 64; k++) {
    block b(1, 8, 0.25f);
    run(fx[size_t(k)], b, 8);
  }
  for (int round = 0; round < 2; round++) {
    block b(1, 8, 0.25f);
    run(fx[64], b, 8);
    EXPECT_EQ(b.ch[0][7], 0.5f) << "the stock EQ's own sound";
  }
  EXPECT_EQ(count_of(log_text(), "killeq: carrier table full -- plays as PEQ\n"), 1);
  for (int k = 0; k < 20001 - 64; k++) {  // only instance 0 plays: the others go stale
    block b(1, 8, 0.25f);
    run(fx[0], b, 8);
  }
  block b(1, 8, 0.25f);
  run(fx[65], b, 8);
  EXPECT_NE(b.ch[0][7], 0.5f) << "a stale slot taken";
  killeq_dump();
  std::string log = log_text();
  EXPECT_NE(log.find("killeq: slot 0 fx "), std::string::npos);
  EXPECT_NE(log.find("in 0.0000 out 0.0000"), std::string::npos) << "no peaks before metering";
  block loud(1, 8, 0.75f);
  run(fx[0], loud, 8);
  killeq_dump();
  EXPECT_NE(log_text().find("in 0.7500 out "), std::string::npos);
}

// A slot whose instance last played 20000 blocks ago is kept; at 20001 it is taken.
TEST_F(KillEq, ASlotGoesStaleAtExactly20001Blocks) {
  std::deque<fake_effect> fx(65);
  for (auto& f : fx) f.params[14] = 0;
  for (int k = 0; k < 64; k++) {  // tickets 0..63: slot k last played at k
    block b(1, 8, 0.25f);
    run(fx[size_t(k)], b, 8);
  }
  for (int t = 64; t <= 20000; t++) {  // only instance 0 plays on
    block b(1, 8, 0.25f);
    run(fx[0], b, 8);
  }
  block kept(1, 8, 0.25f);
  run(fx[64], kept, 8);  // ticket 20001: slot 1's instance played 20000 blocks ago
  EXPECT_EQ(kept.ch[0][7], 0.5f) << "the stock EQ's own sound";
  block taken(1, 8, 0.25f);
  run(fx[64], taken, 8);  // ticket 20002: 20001 blocks ago
  EXPECT_NE(taken.ch[0][7], 0.5f) << "slot 1 taken";
}

// A started slot given a block flagged empty plays it as silence: the filters' tails ring out
// as for a block of zeros, whatever the buffers held, and the flag is cleared.
TEST_F(KillEq, AnEmptyBlockOnAStartedSlotRingsOut) {
  fake_effect a, b;
  band_only(a, 0);
  band_only(b, 0);
  block hit_a(1, 64), hit_b(1, 64);
  hit_a.ch[0][0] = hit_b.ch[0][0] = 1;
  run(a, hit_a, 64);
  run(b, hit_b, 64);
  block empty(1, 64, 0.3f), zeros(1, 64);
  empty.b.flags = 1;
  run(a, empty, 64);
  run(b, zeros, 64);
  EXPECT_EQ(empty.b.flags & 1, 0);
  EXPECT_NE(zeros.ch[0][10], 0.0f) << "a tail";
  for (int i = 0; i < 64; i++) ASSERT_EQ(empty.ch[0][size_t(i)], zeros.ch[0][size_t(i)]) << i;
}
