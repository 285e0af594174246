// The USB rate converter: limits, the FIFO, drops, trims, saturation, channels that resume in
// phase, and its quality against sox's own rendering at the target rate.
#include "audio/u48.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

namespace {

struct converter_deleter {
  void operator()(u48_converter* c) const { u48_free(c); }
};
using converter = std::unique_ptr<u48_converter, converter_deleter>;

converter make(uint32_t channels, uint32_t in, uint32_t out, int quality, uint32_t fifo, int skip) {
  return converter(u48_new(channels, in, out, quality, fifo, skip));
}

// Everything the FIFO holds, oldest first, emptying it.
std::vector<int32_t> drain(u48_converter* c, uint32_t channels) {
  std::vector<int32_t> out;
  const int32_t* p;
  while (uint32_t k = u48_peek(c, &p)) {
    out.insert(out.end(), p, p + size_t(k) * channels);
    u48_consume(c, k);
  }
  return out;
}

TEST(U48, Limits) {
  struct row {
    uint32_t channels, in, out, fifo;
    bool made;
    uint32_t capacity;
  } rows[] = {
      {0, 44100, 48000, 1024, false, 0},   {33, 44100, 48000, 1024, false, 0}, {2, 0, 48000, 1024, false, 0},
      {2, 44100, 0, 1024, false, 0},       {2, 44100, 48000, 0, false, 0},     {2, 44100, 48000, (1u << 20) + 1, false, 0},
      {1, 44100, 48000, 1, true, 1},       {32, 48000, 44100, 1000, true, 1024},
      {2, 44100, 48000, 1u << 20, true, 1u << 20},
  };
  for (const row& r : rows) {
    converter c = make(r.channels, r.in, r.out, 3, r.fifo, 1);
    EXPECT_EQ(c != nullptr, r.made) << r.channels << " " << r.in << " " << r.out << " " << r.fifo;
    if (c) {
      EXPECT_EQ(u48_capacity(c.get()), r.capacity);
      EXPECT_EQ(u48_fill(c.get()), 0u);
      EXPECT_EQ(u48_space(c.get()), r.capacity);
    }
  }
  u48_free(nullptr);
}

// A million-frame FIFO takes input until it is full: rate x space no longer fits 32 bits there,
// and at some fills its 32-bit remainder would fall below the output rate and stop the push.
TEST(U48, AMillionFrameFifoFillsUp) {
  converter c = make(1, 44100, 48000, 3, 1u << 20, 0);
  ASSERT_TRUE(c);
  // a space s where 44100 x (s - 1) mod 2^32 < 48000
  uint32_t trap = 0;
  for (uint64_t s = 100000; s < (1u << 20) && !trap; s++)
    if ((44100 * (s - 1)) % (uint64_t(1) << 32) < 48000) trap = uint32_t(s);
  ASSERT_NE(trap, 0u);
  std::vector<int32_t> in(1u << 20, 1000);
  uint32_t taken = u48_push(c.get(), in.data(), uint32_t(in.size()), 0, nullptr);
  EXPECT_GT(taken, 960000u);
  EXPECT_GE(u48_fill(c.get()), (1u << 20) - 160);
  EXPECT_LT(u48_push(c.get(), in.data(), 128, 0, nullptr), 2u);  // full

  u48_trim(c.get(), (1u << 20) - trap);
  ASSERT_EQ(u48_space(c.get()), trap);
  EXPECT_EQ(u48_push(c.get(), in.data(), 128, 0, nullptr), 128u);
}

TEST(U48, DropOldestKeepsTheNewest) {
  converter c = make(1, 48000, 48000, 5, 256, 0);
  ASSERT_TRUE(c);
  std::vector<int32_t> in(4096);
  for (size_t i = 0; i < in.size(); i++) in[i] = int32_t(i) << 16;  // a ramp
  uint64_t dropped = 0;
  EXPECT_EQ(u48_push(c.get(), in.data(), uint32_t(in.size()), 1, &dropped), in.size());
  EXPECT_EQ(u48_fill(c.get()), 256u);
  std::vector<int32_t> kept = drain(c.get(), 1);
  ASSERT_EQ(kept.size(), 256u);
  EXPECT_NEAR(double(dropped + 256), 4096.0 - u48_latency(c.get()), 2.0);
  // the ramp's newest stretch, still rising
  EXPECT_GT(kept[0], int32_t(3700) << 16);
  for (size_t i = 1; i < kept.size(); i++) EXPECT_GT(kept[i], kept[i - 1]);

  // a FIFO smaller than one chunk's output keeps that chunk's newest frames
  converter tiny = make(1, 48000, 48000, 5, 4, 0);
  dropped = 0;
  u48_push(tiny.get(), &in[1000], 128, 1, &dropped);
  EXPECT_EQ(u48_fill(tiny.get()), 4u);
  int latency = u48_latency(tiny.get());
  EXPECT_NEAR(double(dropped + 4), 128.0 - latency, 2.0);
  std::vector<int32_t> newest = drain(tiny.get(), 1);
  EXPECT_GT(newest[0], int32_t(1000 + 128 - latency - 10) << 16);

  // without drop oldest the push stops at the room there is
  converter d = make(1, 48000, 48000, 5, 256, 0);
  uint32_t taken = u48_push(d.get(), in.data(), uint32_t(in.size()), 0, nullptr);
  EXPECT_LT(taken, 400u);
  EXPECT_LE(u48_fill(d.get()), 256u);
}

TEST(U48, TrimPeekAndConsume) {
  converter c = make(2, 48000, 48000, 5, 512, 0);
  std::vector<int32_t> in(2 * 600, 7);
  u48_push(c.get(), in.data(), 600, 0, nullptr);
  uint32_t fill = u48_fill(c.get());
  ASSERT_GT(fill, 300u);
  EXPECT_EQ(u48_trim(c.get(), 300), fill - 300);
  EXPECT_EQ(u48_fill(c.get()), 300u);
  EXPECT_EQ(u48_trim(c.get(), 600), 0u);
  u48_consume(c.get(), 1000);  // more than there is
  EXPECT_EQ(u48_fill(c.get()), 0u);
  const int32_t* p;
  EXPECT_EQ(u48_peek(c.get(), &p), 0u);
  u48_reset(c.get());
  EXPECT_EQ(u48_fill(c.get()), 0u);
}

// A full-scale square overshoots in the filter: it clamps, never wraps.
TEST(U48, Saturates) {
  converter c = make(1, 44100, 48000, 3, 8192, 0);
  std::vector<int32_t> in(4096);
  for (size_t i = 0; i < in.size(); i++) in[i] = (i / 100) % 2 ? INT32_MIN : INT32_MAX;
  u48_push(c.get(), in.data(), uint32_t(in.size()), 0, nullptr);
  std::vector<int32_t> out = drain(c.get(), 1);
  ASSERT_GT(out.size(), 4000u);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), INT32_MAX);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), INT32_MIN);
  // no sign flip inside a half-wave, away from its edges
  for (size_t i = 0; i + 1 < 4000; i++) {
    size_t src = i * 44100 / 48000;
    if (src % 100 < 10 || src % 100 > 90) continue;
    EXPECT_EQ(out[i] > 0, (src / 100) % 2 == 0) << i;
  }
}

// Channels that go silent are skipped and resume exactly where a never-skipped one would be.
TEST(U48, SilentChannelsResumeInPhase) {
  const uint32_t ch = 4;
  converter skip = make(ch, 44100, 48000, 3, 16384, 1), plain = make(ch, 44100, 48000, 3, 16384, 0);
  ASSERT_TRUE(skip && plain);
  const size_t frames = 20000;
  std::vector<int32_t> in(frames * ch);
  for (size_t i = 0; i < frames; i++) {
    int32_t tone = int32_t(1e9 * sin(2 * M_PI * 997 * double(i) / 44100));
    in[i * ch + 0] = tone;
    in[i * ch + 1] = i >= 1000 && i < 7777 ? 0 : tone;  // silent, then loud again mid-chunk
    in[i * ch + 2] = 0;                                 // always silent
    in[i * ch + 3] = i < 15000 ? 0 : -tone;
  }
  std::vector<int32_t> a, b;
  std::vector<uint32_t> active;
  const uint32_t chunks[] = {128, 100, 37, 128, 128};
  for (size_t at = 0, k = 0; at < frames; k++) {
    uint32_t n = uint32_t(std::min<size_t>(chunks[k % 5], frames - at));
    u48_push(skip.get(), &in[at * ch], n, 0, nullptr);
    u48_push(plain.get(), &in[at * ch], n, 0, nullptr);
    active.push_back(u48_active(skip.get()));
    at += n;
    auto x = drain(skip.get(), ch), y = drain(plain.get(), ch);
    a.insert(a.end(), x.begin(), x.end());
    b.insert(b.end(), y.begin(), y.end());
  }
  ASSERT_EQ(a.size(), b.size());
  EXPECT_TRUE(a == b) << "skipped channels left their phase";
  EXPECT_EQ(*std::min_element(active.begin(), active.end()), 1u);  // channels 1-3 all skipped
  EXPECT_EQ(active.back(), 3u);                                   // channel 2 still skipped
}

// ---- quality against sox ----

std::vector<float> read_f32(const std::string& name) {
  std::ifstream f(std::string(SOX_DIR) + "/" + name, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<float> out(bytes.size() / 4);
  memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// The source through the converter in the wrapper's chunks, as float.
std::vector<double> convert(const std::vector<float>& src, uint32_t in_rate, uint32_t out_rate, int quality,
                            uint32_t chunk) {
  converter c = make(1, in_rate, out_rate, quality, 4096, 0);
  std::vector<int32_t> in(src.size());
  for (size_t i = 0; i < src.size(); i++) in[i] = int32_t(lrint(double(src[i]) * 2147483648.0));
  std::vector<double> out;
  for (size_t at = 0; at < in.size(); at += chunk) {
    u48_push(c.get(), &in[at], uint32_t(std::min<size_t>(chunk, in.size() - at)), 1, nullptr);
    for (int32_t v : drain(c.get(), 1)) out.push_back(v / 2147483648.0);
  }
  return out;
}

// Signal to difference from sox's rendering at the target rate, lag 0, edges left out.
double snr_db(const std::vector<double>& got, const std::vector<float>& want, size_t margin) {
  double s = 0, n = 0;
  for (size_t i = margin; i + margin < std::min(got.size(), want.size()); i++) {
    s += double(want[i]) * want[i];
    n += (got[i] - want[i]) * (got[i] - want[i]);
  }
  return 10 * log10(s / n);
}

// What is left after the best-fitting sine at hz, against that sine.
double thdn_db(const std::vector<double>& x, double hz, double rate, size_t margin) {
  double sc = 0, ss = 0, cc = 0, xs = 0, xc = 0;
  for (size_t i = margin; i + margin < x.size(); i++) {
    double w = 2 * M_PI * hz * double(i) / rate, s = sin(w), c = cos(w);
    ss += s * s, cc += c * c, sc += s * c, xs += x[i] * s, xc += x[i] * c;
  }
  double det = ss * cc - sc * sc, a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
  double fund = 0, rest = 0;
  for (size_t i = margin; i + margin < x.size(); i++) {
    double w = 2 * M_PI * hz * double(i) / rate, f = a * sin(w) + b * cos(w);
    fund += f * f;
    rest += (x[i] - f) * (x[i] - f);
  }
  return 10 * log10(rest / fund);
}

struct quality_case {
  uint32_t in_rate, out_rate;
  int quality;
  uint32_t chunk;
  double min_snr, max_thdn;
};

TEST(U48, QualityAgainstSox) {
  const quality_case cases[] = {
      {44100, 48000, 3, 128, 85, -98},   // playback: the stock's periods
      {48000, 44100, 5, 140, 100, -108}, // capture: the gadget's periods
  };
  for (const quality_case& q : cases) {
    std::string in = std::to_string(q.in_rate), out = std::to_string(q.out_rate);
    auto sweep = convert(read_f32("sweep_" + in + ".f32"), q.in_rate, q.out_rate, q.quality, q.chunk);
    double snr = snr_db(sweep, read_f32("sweep_" + out + ".f32"), q.out_rate / 10);
    auto tone = convert(read_f32("tone_" + in + ".f32"), q.in_rate, q.out_rate, q.quality, q.chunk);
    double thdn = thdn_db(tone, 1000, q.out_rate, q.out_rate / 10);
    RecordProperty("snr_" + in + "_" + out, std::to_string(snr));
    RecordProperty("thdn_" + in + "_" + out, std::to_string(thdn));
    printf("%s -> %s Hz q%d: sweep SNR %.1f dB, 1 kHz THD+N %.1f dB\n", in.c_str(), out.c_str(), q.quality, snr, thdn);
    EXPECT_GE(snr, q.min_snr) << in << " -> " << out;
    EXPECT_LE(thdn, q.max_thdn) << in << " -> " << out;
  }
}

}  // namespace
