// Key detection analysis against rendered music, noise and silence, and its resampler.
#include "sample/kdet.h"

#include <gtest/gtest.h>
#include <math.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// KEY_FIXTURES has to be a string literal macro supplied by the build; it names the directory that
// holds the rendered inputs.
std::string fixture(const char* name) { return std::string(KEY_FIXTURES) + "/" + name; }

// A 16-bit WAV's samples mixed to mono.
std::vector<float> wav_mono(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string w((std::istreambuf_iterator<char>(in)), {});
  EXPECT_GT(w.size(), 44u) << path;
  // EXPECT_GT reports a short file but lets the function run on, so this return is what keeps the
  // header read at offset 22 inside the string.
  if (w.size() <= 44) return {};
  uint16_t channels;
  memcpy(&channels, &w[22], 2);
  size_t data = w.find("data");
  std::vector<float> all;
  // The 8 skipped bytes are the chunk's four-letter id and its 32-bit size; samples are then taken
  // up to the end of the file.
  for (size_t at = data + 8; at + 2 <= w.size(); at += 2) {
    int16_t v;
    memcpy(&v, &w[at], 2);
    all.push_back(v / 32768.0f);
  }
  // The division turns interleaved samples into frames, and kdet_mono is given that frame count:
  // 1000 samples in 2 channels make 500 mono values.
  std::vector<float> mono(all.size() / channels);
  kdet_mono(all.data(), long(mono.size()), channels, mono.data());
  return mono;
}

std::vector<float> raw_floats(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string w((std::istreambuf_iterator<char>(in)), {});
  // Integer division drops a trailing partial float, and the copy below uses the rounded size, so
  // it stays within both buffers.
  std::vector<float> out(w.size() / 4);
  memcpy(out.data(), w.data(), out.size() * 4);
  return out;
}

TEST(KeyDetection, ChordProgressions) {
  // Keys count semitones up from A, so C is 3, A is 0 and G is 10; mode 1 is major and 2 is minor.
  struct Case {
    const char* file;
    int key, mode;
  } cases[] = {{"c_major.wav", 3, 1}, {"a_minor.wav", 0, 2}, {"g_major.wav", 10, 1}};
  for (const Case& c : cases) {
    std::vector<float> x = wav_mono(fixture(c.file));
    int key = -1, mode = -1;
    EXPECT_EQ(kdet_run(x.data(), long(x.size()), &key, &mode), 1) << c.file;
    EXPECT_EQ(key, c.key) << c.file;
    EXPECT_EQ(mode, c.mode) << c.file;
  }
}

TEST(KeyDetection, NoiseIsBelowTheThresholdAndSilenceIsNothing) {
  std::vector<float> noise = wav_mono(fixture("noise.wav"));
  double score;
  // Noise is analysed and gets a finite score but result 0; silence gets -1 and a score of minus
  // infinity. The key and mode pointers may be null.
  EXPECT_EQ(kdet_analyze(noise.data(), long(noise.size()), nullptr, nullptr, &score), 0);
  EXPECT_TRUE(isfinite(score));
  std::vector<float> silence = wav_mono(fixture("silence.wav"));
  // 77 is neither a key nor a mode, so finding it unchanged after kdet_run shows that a failed
  // detection leaves the caller's values alone.
  int key = 77, mode = 77;
  EXPECT_EQ(kdet_analyze(silence.data(), long(silence.size()), &key, &mode, &score), -1);
  EXPECT_TRUE(isinf(score) && score < 0);
  EXPECT_EQ(kdet_run(silence.data(), long(silence.size()), &key, &mode), 0);
  EXPECT_EQ(key, 77);
  EXPECT_EQ(kdet_analyze(nullptr, 100, nullptr, nullptr, nullptr), -1);
}

// What the analysis answers for an input: result, key, mode and score.
struct analysis {
  int result, key, mode;
  double score;
  // The defaulted comparison is exact on the score too, so equal analyses must agree to the last
  // bit, and a NaN score would not even equal itself.
  bool operator==(const analysis&) const = default;
};
analysis analyze(const std::vector<float>& x) {
  // The fields are preset so that two analyses that leave an output unwritten still compare equal.
  analysis a{0, -1, -1, 0};
  a.result = kdet_analyze(x.data(), long(x.size()), &a.key, &a.mode, &a.score);
  return a;
}

// An input shorter than a frame is one zero-padded frame; NaN and infinities count as 0.
TEST(KeyDetection, ShortAndNonFiniteInput) {
  std::vector<float> tone(3000);
  for (size_t i = 0; i < tone.size(); i++) tone[i] = float(0.5 * sin(2 * M_PI * 220.0 * i / kKdetRate));
  analysis short_one = analyze(tone);
  EXPECT_GE(short_one.result, 0);
  std::vector<float> padded(tone);
  // 4096 samples make one frame, so the 3000-sample tone gains 1096 zeros here.
  padded.resize(4096, 0.0f);
  EXPECT_TRUE(analyze(padded) == short_one) << "the same as the input zero-padded to one frame";

  std::vector<float> zeros(tone), bad(tone);
  // The same three positions hold NaN and both infinities in the other copy, so the two inputs
  // differ nowhere else.
  zeros[100] = zeros[200] = zeros[300] = 0;
  bad[100] = NAN;
  bad[200] = INFINITY;
  bad[300] = -INFINITY;
  analysis with_zeros = analyze(zeros);
  EXPECT_TRUE(analyze(bad) == with_zeros) << "non-finite samples count as zeros";
  EXPECT_TRUE(isfinite(with_zeros.score));
}

// One pitch class alone: its key index is the tonic, counted from A, in either mode.
TEST(KeyDetection, APureToneIsItsOwnTonic) {
  // 261.63 Hz is three semitones above 220 Hz and 392 Hz is ten, which gives the keys 3 and 10.
  struct Case {
    double hz;
    int key;
  } cases[] = {{220.0, 0}, {261.63, 3}, {392.0, 10}};
  for (const Case& c : cases) {
    std::vector<float> tone(4 * kKdetRate);
    for (size_t i = 0; i < tone.size(); i++) tone[i] = float(0.5 * sin(2 * M_PI * c.hz * double(i) / kKdetRate));
    analysis a = analyze(tone);
    // Result 0 and 1 both pass: what matters is the key found, not whether a lone tone scores
    // above the threshold.
    EXPECT_GE(a.result, 0) << c.hz;
    EXPECT_EQ(a.key, c.key) << c.hz;
  }
}

TEST(KeyResampler, HalfLengthAndPhases) {
  struct Case {
    // q is 22050 divided by its common factor with the rate: 48000 / 22050 reduces to 320 / 147.
    // The half lengths fit ceil(32 x max(1, rate / 22050)) + 1, so 48000 gives 70 + 1. poly is 0
    // for 192000, where q x half is largest: 41160, against 14553 for 8000.
    int rate, half, q, poly;
  } cases[] = {{44100, 65, 1, 1}, {48000, 71, 147, 1}, {192000, 280, 147, 0}, {8000, 33, 441, 1}, {22050, 33, 1, 1}};
  auto s = std::make_unique<kdet_rs>();
  for (const Case& c : cases) {
    // One object serves every rate in turn, so init has to replace whatever the previous rate left
    // in it.
    ASSERT_EQ(kdet_rs_init(s.get(), c.rate), 0);
    EXPECT_EQ(s->half, c.half) << c.rate;
    EXPECT_EQ(s->q, c.q) << c.rate;
    EXPECT_EQ(s->poly, c.poly) << c.rate;
  }
  EXPECT_EQ(kdet_rs_init(s.get(), 3999), -1);
  EXPECT_EQ(kdet_rs_init(s.get(), 192001), -1);
}

// The count of outputs is ceil(inputs x 22050 / rate), whatever the pieces pushed.
TEST(KeyResampler, OutputCount) {
  auto s = std::make_unique<kdet_rs>();
  for (int rate : {44100, 48000, 96000, 192000, 8000}) {
    ASSERT_EQ(kdet_rs_init(s.get(), rate), 0);
    long inputs = 0, made = 0;
    std::vector<float> in(5000, 0.25f), out(200000);
    // Uneven pieces, down to a single sample, make the resampler carry its position and history
    // from one push to the next.
    for (long piece : {1L, 4999L, 3333L, 17L, 4096L}) {
      long got = kdet_rs_push(s.get(), in.data(), piece, out.data() + made, long(out.size()) - made);
      ASSERT_GE(got, 0);
      made += got;
      inputs += piece;
    }
    made += kdet_rs_flush(s.get(), out.data() + made, long(out.size()) - made);
    // Adding rate - 1 before the integer division rounds up. The pieces sum to 12446 inputs, which
    // at 48000 is 5717.4, so 5718 outputs.
    EXPECT_EQ(made, (inputs * 22050 + rate - 1) / rate) << rate;
  }
  ASSERT_EQ(kdet_rs_init(s.get(), 48000), 0);
  float in[100] = {}, out[400];
  EXPECT_EQ(kdet_rs_push(s.get(), in, -1, out, 400), -1);
  EXPECT_EQ(kdet_rs_push(s.get(), in, 100, out, 46), -1);  // below 100 x 22050 / 48000 + 2
  // Flush also demands a minimum of room, and refuses 190 even though both pushes before it
  // returned -1.
  EXPECT_EQ(kdet_rs_flush(s.get(), out, 190), -1);
}

// Correlates the samples with a cosine and a sine at hz, so the phase of the tone doesn't matter.
// A tone of amplitude A sums to A x n / 2, which the factor 2 / n turns back into A. The caller
// must keep from + n within the vector.
double tone_level(const std::vector<float>& x, size_t from, size_t n, double hz) {
  double re = 0, im = 0;
  for (size_t i = 0; i < n; i++) {
    re += x[from + i] * cos(2 * M_PI * hz * i / kKdetRate);
    im += x[from + i] * sin(2 * M_PI * hz * i / kKdetRate);
  }
  return 2 * hypot(re, im) / double(n);
}

// A 1 kHz tone at 48 kHz, converted, against sox's own conversion of the same file: the same
// peak frequency and level.
TEST(KeyResampler, ToneAgainstSox) {
  std::vector<float> in = raw_floats(fixture("tone_48000.f32")), ref = raw_floats(fixture("tone_sox.f32"));
  ASSERT_GT(in.size(), 90000u);
  auto s = std::make_unique<kdet_rs>();
  ASSERT_EQ(kdet_rs_init(s.get(), 48000), 0);
  // The output is less than half as long as the input at this rate, which leaves flush its room
  // after the push.
  std::vector<float> out(in.size());
  long made = kdet_rs_push(s.get(), in.data(), long(in.size()), out.data(), long(out.size()));
  made += kdet_rs_flush(s.get(), out.data() + made, long(out.size()) - made);
  out.resize(size_t(made));
  ASSERT_GT(out.size(), 30000u);
  ASSERT_GT(ref.size(), 30000u);
  // The first 4000 samples are skipped to keep the filter's start out of the measurement. 22050
  // samples are one second, so 970, 1000 and 1030 Hz all complete whole cycles and don't leak into
  // each other; the last sample read is 26049, within the 30000 asserted above.
  size_t from = 4000, n = 22050;
  double ours = tone_level(out, from, n, 1000), theirs = tone_level(ref, from, n, 1000);
  EXPECT_NEAR(ours, theirs, 0.005);
  // The expected amplitude is 1 dB below full scale, about 0.891.
  EXPECT_NEAR(ours, pow(10, -1 / 20.0), 0.01);
  for (double off : {-30.0, 30.0}) EXPECT_LT(tone_level(out, from, n, 1000 + off), ours * 0.05);
}

}  // namespace
