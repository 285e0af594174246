/*
 * Checks WAV reading and dithered 16-bit writing through real files in the fixture's private
 * folder. The read helper stores the bytes of a WAV made on the spot, passes its path to wav_read
 * and returns the samples as interleaved stereo, which the tests compare with the expected values,
 * length or sine. The writer carries its dither state from call to call, so those tests run it in
 * a forked child and read the raw samples back in the parent.
 */
#include "stemcut/wav.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "stemcut_fixture.h"

namespace {

struct Reader : stemcut_fixture {
  std::vector<float> read(const std::string& bytes) {
    spit(dir / "in.wav", bytes);
    long frames = 0;
    float* samples = wav_read((dir / "in.wav").c_str(), &frames);
    // frames counts stereo pairs, mono input included, hence two floats each. The buffer belongs
    // to the caller and is released with free once copied.
    std::vector<float> v(samples, samples + frames * 2);
    free(samples);
    return v;
  }
};

TEST_F(Reader, FormatVariants) {
  const std::vector<float> stereo = {0.5f, -0.25f, -1.0f, 0.75f};
  // Little-endian samples of three bytes: 00 00 40 is 0x400000, and 4194304 / 8388608 = 0.5. The
  // explicit length 3 keeps the zero bytes, which would otherwise end the string at once.
  const std::string raw24 = std::string("\x00\x00\x40", 3) + std::string("\x00\x00\xE0", 3) +
                            std::string("\x00\x00\x80", 3) + std::string("\x00\x00\x60", 3);
  const std::string raw32 = le(0x40000000, 4) + le(0xE0000000, 4) + le(0x80000000, 4) +
                            le(0x60000000, 4);
  // The "abc" body has an odd size, so chunk() adds a pad byte that the reader must step over to
  // find "fmt ". In the truncated case the header claims 8000 bytes but 19 follow: two 8-byte
  // frames, and three bytes that make no frame and are dropped.
  struct {
    const char* name;
    std::string file;
    std::vector<float> want;
  } cases[] = {
      {"16-bit with an odd LIST chunk first",
       riff(chunk("LIST", "abc") + chunk("fmt ", fmt_body(1, 2, 44100, 16)) +
            chunk("data", le(0x4000, 2) + le(0xE000, 2) + le(0x8000, 2) + le(0x6000, 2))),
       stereo},
      {"16-bit mono doubled", riff(chunk("fmt ", fmt_body(1, 1, 44100, 16)) + chunk("data", le(0x4000, 2) + le(0xE000, 2))),
       {0.5f, 0.5f, -0.25f, -0.25f}},
      {"24-bit extensible", riff(chunk("fmt ", fmt_body(1, 2, 44100, 24, 1)) + chunk("data", raw24)), stereo},
      {"32-bit integer", riff(chunk("fmt ", fmt_body(1, 2, 44100, 32)) + chunk("data", raw32)), stereo},
      {"float extensible", riff(chunk("fmt ", fmt_body(3, 2, 44100, 32, 3)) + chunk("data", float32(stereo))), stereo},
      {"float", riff(chunk("fmt ", fmt_body(3, 2, 44100, 32)) + chunk("data", float32(stereo))), stereo},
      {"a later fmt replaces an 8-bit one",
       riff(chunk("fmt ", fmt_body(1, 1, 8000, 8)) + chunk("fmt ", fmt_body(3, 2, 44100, 32)) +
            chunk("data", float32(stereo))),
       stereo},
      {"truncated data gives the frames present",
       riff(chunk("fmt ", fmt_body(3, 2, 44100, 32)) + "data" + le(8000, 4) + float32(stereo) + "xyz"),
       stereo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Exact comparison works because the wanted values are binary fractions and integers are
    // divided by a power of two: 0x6000 is 24576 / 32768 = 0.75, and 0x8000 is exactly -1.
    EXPECT_EQ(read(c.file), c.want);
  }
}

// A value that is no number becomes silence and one beyond full scale is clamped to it, in both
// float formats, so that it cannot spread through the transforms into every output.
TEST_F(Reader, FloatSamplesAreMadeFiniteAndInRange) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> in = {std::nanf(""), inf, -inf, 1e30f, -1e30f, 1.5f, -0.25f, 1.0f};
  // Infinities become 0 like NaN; only finite values past full scale are clamped, so 1e30 gives 1.
  const std::vector<float> want = {0.0f, 0.0f, 0.0f, 1.0f, -1.0f, 1.0f, -0.25f, 1.0f};
  // -1 writes the plain float tag, 3 the extensible form with float as its subformat.
  for (const int subformat : {-1, 3}) {
    SCOPED_TRACE(subformat < 0 ? "float" : "float extensible");
    EXPECT_EQ(read(riff(chunk("fmt ", fmt_body(3, 2, 44100, 32, subformat)) + chunk("data", float32(in)))),
              want);
    // resampled too: the resampler sees only finite values
    for (float v : read(riff(chunk("fmt ", fmt_body(3, 2, 48000, 32, subformat)) +
                             chunk("data", float32(std::vector<float>(960, std::nanf("")))))))
      ASSERT_EQ(v, 0.0f);
  }
}

TEST_F(Reader, ResampledLengthIsExact) {
  // Rates on both sides of 44,100, so the resampler is tried both up and down; one second of input
  // must give 44,100 frames at each.
  for (uint32_t rate : {48000u, 22050u, 8000u, 384000u}) {
    SCOPED_TRACE(rate);
    const std::vector<float> second(rate * 2, 0.25f);
    const std::vector<float> out = read(riff(chunk("fmt ", fmt_body(3, 2, rate, 32)) + chunk("data", float32(second))));
    ASSERT_EQ(out.size(), 44100u * 2);
    // the gain at DC is exactly one, up to the edges
    EXPECT_NEAR(out.front(), 0.25f, 1e-6);
    // Index 44100 is the left sample of frame 22050, the middle of the second.
    EXPECT_NEAR(out[44100], 0.25f, 1e-6);
    EXPECT_NEAR(out.back(), 0.25f, 1e-6);
  }
}

// A sine resampled from any rate matches the same sine sampled at 44,100 Hz.
TEST_F(Reader, ResampledSineKeepsFrequencyAndLevel) {
  for (uint32_t rate : {22050u, 48000u, 96000u}) {
    SCOPED_TRACE(rate);
    const long frames = rate / 2;
    std::vector<float> in(frames * 2);
    for (long i = 0; i < frames; i++) {
      // The channels differ in frequency, level and phase, so swapped or mixed channels would fail
      // too.
      in[2 * i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 1000.0 * i / rate));
      in[2 * i + 1] = static_cast<float>(0.25 * std::cos(2 * M_PI * 3000.0 * i / rate));
    }
    const std::vector<float> out = read(riff(chunk("fmt ", fmt_body(3, 2, rate, 32)) + chunk("data", float32(in))));
    ASSERT_EQ(out.size(), 22050u * 2);
    double worst = 0;
    // The first and last 200 frames are left out: near the ends the sine has no samples on one
    // side for the filter to work with.
    for (long j = 200; j < 22050 - 200; j++) {
      const double t = j / 44100.0;
      worst = std::max(worst, std::fabs(out[2 * j] - 0.5 * std::sin(2 * M_PI * 1000.0 * t)));
      worst = std::max(worst, std::fabs(out[2 * j + 1] - 0.25 * std::cos(2 * M_PI * 3000.0 * t)));
    }
    EXPECT_LT(worst, 1e-3);
  }
}

// The length limit uses the data chunk's size, so a header claiming 180 s is enough.
TEST_F(Reader, ThreeMinutesAtAnyRateAreAccepted) {
  for (uint32_t rate : {8000u, 44100u, 384000u}) {
    SCOPED_TRACE(rate);
    // The data header is added by hand because chunk() would write the true size. At 8000 Hz it
    // claims 8000 x 180 x 2 = 2,880,000 bytes, while only a tenth of a second follows, which comes
    // out as 4410 frames.
    const std::string file = riff(chunk("fmt ", fmt_body(1, 1, rate, 16))) + "data" +
                             le(rate * 180 * 2, 4) + pcm16(std::vector<float>(rate / 10, 0.5f));
    const std::vector<float> out = read(file);
    EXPECT_EQ(out.size(), 4410u * 2);
  }
}

// Each child starts from the run's first dither value.
std::vector<int16_t> dithered_in_child(const fs::path& path, const std::vector<float>& values) {
  const pid_t pid = fork();
  if (pid == 0) {
    FILE* f = fopen(path.c_str(), "wb");
    // The length is given in stereo frames, so half the number of values.
    pcm16_write_dithered(f, values.data(), static_cast<long>(values.size() / 2));
    fclose(f);
    // _exit skips the test program's own exit work and does not flush stdio, so the file has to be
    // closed before it.
    _exit(0);
  }
  int status;
  waitpid(pid, &status, 0);
  const std::string bytes = slurp(path);
  std::vector<int16_t> out(bytes.size() / 2);
  memcpy(out.data(), bytes.data(), bytes.size());
  return out;
}

TEST_F(Reader, DitherIsTriangularAndRepeatable) {
  const std::vector<float> zeros(200000, 0.0f);
  const std::vector<int16_t> a = dithered_in_child(dir / "a", zeros);
  ASSERT_EQ(a, dithered_in_child(dir / "b", zeros));
  // TPDF of +-1 LSB: 0 three times in four, +1 and -1 once in eight each
  long count[3] = {};
  for (int16_t v : a) {
    // The range is checked before v + 1 is used as an index into the three counters.
    ASSERT_TRUE(v >= -1 && v <= 1) << v;
    count[v + 1]++;
  }
  EXPECT_NEAR(count[1] / 200000.0, 0.75, 0.01);
  EXPECT_NEAR(count[0] / 200000.0, 0.125, 0.01);
  EXPECT_NEAR(count[2] / 200000.0, 0.125, 0.01);

  // the generator from 22222: state = state x 1664525 + 1013904223, two steps per value
  uint32_t state = 22222;
  for (int i = 0; i < 64; i++) {
    state = state * 1664525u + 1013904223u;
    const int r1 = static_cast<int>(state >> 8);
    state = state * 1664525u + 1013904223u;
    const int r2 = static_cast<int>(state >> 8);
    // Both numbers have 24 bits, so the difference over 2^24 stays strictly between -1 and 1 and
    // rounds away from 0 only beyond one half: 12582912 - 0 gives 0.75, which becomes 1.
    ASSERT_EQ(a[i], std::lrint((r1 - r2) / 16777216.0)) << i;
  }
}

TEST_F(Reader, FullScaleStaysInRange) {
  const std::vector<float> values = {1.0f, -1.0f, 1.5f, -1.5f};
  std::vector<float> many;
  for (int i = 0; i < 5000; i++) many.insert(many.end(), values.begin(), values.end());
  const std::vector<int16_t> out = dithered_in_child(dir / "a", many);
  for (size_t i = 0; i < out.size(); i += 4) {
    // Dither may still take 1.0 one step down, but 1.5 lies thousands of steps past the limit, so
    // it must come out as the limit itself. The 5000 repeats try many dither values on each.
    ASSERT_TRUE(out[i] == 32767 || out[i] == 32766) << out[i];
    ASSERT_LE(out[i + 1], -32766);
    ASSERT_EQ(out[i + 2], 32767);
    ASSERT_EQ(out[i + 3], -32768);
  }
}

}  // namespace
