// Takes and bases written by sox in each encoding the fold accepts, folded, and read back by sox.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "sequencer/wavfold.h"
#include "tests/sequencer/wav_fixture.h"
#include "tests/temp_folder.h"

namespace {

class WavFoldSox : public TempFolder {
 protected:
  // -D turns off dither, which would add noise to samples that are compared to within one step,
  // and -V1 limits the messages to failures.
  bool sox(const std::string& args) { return system((std::string(SOX) + " -D -V1 " + args).c_str()) == 0; }
  // The file's samples as sox decodes them into raw values of its own encoding.
  std::vector<double> raw(const std::string& file, const std::string& encoding, int tag, int bits) {
    std::string out = path(file + ".raw");
    // A failed run gives an empty vector, which the callers' size checks then report.
    if (!sox("'" + path(file) + "' -t raw " + encoding + " '" + out + "'")) return {};
    std::string bytes = wav_read_file(out);
    // wav_samples reads a data chunk: give the raw bytes one
    std::string s(12, '\0');
    // The twelve zero bytes before this take the place of the RIFF header, which wav_samples skips
    // unread.
    s += "data";
    wav_put(s, bytes.size(), 4);
    return wav_samples(s + bytes, tag, bits);
  }
};

// Rises from 0 at the first frame and falls to 0 at the last. With a fade of 88, frame 44 weighs
// one half. Where the two ramps overlap, their weights are multiplied.
float weight(int64_t i, int64_t frames, int64_t fade) {
  int64_t r = frames - 1 - i;
  float w = 1.0f;
  if (i < fade) w = float(i) / float(fade);
  if (r < fade) w = (i < fade ? w : 1.0f) * (float(r) / float(fade));
  return w;
}

TEST_F(WavFoldSox, FoldsEveryAcceptedEncodingSoxWrites) {
  struct format {
    const char* encoding;
    int tag, bits;
  } formats[] = {
      {"-e signed-integer -b 16", 1, 16},
      {"-e signed-integer -b 24", 1, 24},
      {"-e signed-integer -b 32", 1, 32},
      {"-e floating-point -b 32", 3, 32},
  };
  constexpr int64_t L = 1000, K = 2500, s = 300, fade = 88;
  for (const format& f : formats) {
    for (int channels : {1, 2, 6}) {
      SCOPED_TRACE(std::string(f.encoding) + " x" + std::to_string(channels));
      std::string head = "-n -r 48000 -c " + std::to_string(channels) + " " + f.encoding + " ";
      // The "s" after the number makes it a length in samples. At -12 dB a sine peaks near a
      // quarter of full scale, which leaves room for three passes and the base without clipping.
      ASSERT_TRUE(sox(head + "'" + path("take.wav") + "' synth " + std::to_string(K) + "s sine 440 gain -12"));
      ASSERT_TRUE(sox(head + "'" + path("base.wav") + "' synth " + std::to_string(L) + "s sine 97 gain -12"));
      std::vector<double> take = raw("take.wav", f.encoding, f.tag, f.bits);
      std::vector<double> base = raw("base.wav", f.encoding, f.tag, f.bits);
      ASSERT_EQ(take.size(), size_t(K * channels));
      wavfold_result r{};
      char msg[200];
      ASSERT_EQ(wavfold(path("take.wav").c_str(), path("base.wav").c_str(), L, s, 1, fade, channels, 48000, f.bits,
                        nullptr, 0, &r, msg, sizeof msg),
                0)
          << msg;
      EXPECT_EQ(r.passes, 3);
      EXPECT_EQ(r.clipped, 0);
      // The fold replaced the take in place, so the same name now holds the loop of L frames.
      std::vector<double> loop = raw("take.wav", f.encoding, f.tag, f.bits);
      ASSERT_EQ(loop.size(), size_t(L * channels));
      // The expected sum is not rounded, so an integer result may differ by up to one raw step.
      double lsb = f.tag == 3 ? 1e-6 : 1.0;
      int off = 0;
      for (int64_t j = 0; j < L; j++)
        for (int c = 0; c < channels; c++) {
          double want = base[size_t(j * channels + c)];
          // Finds the first take frame that lands on j; the second modulo is needed because %
          // keeps a negative sign. For j = 0 it is 700, then 1700, and 2700 is past the take's
          // 2500 frames.
          for (int64_t q = ((j - s) % L + L) % L; q < K; q += L)
            want += take[size_t(q * channels + c)] * double(weight(q, K, fade));
          if (std::fabs(loop[size_t(j * channels + c)] - want) > lsb) off++;
        }
      EXPECT_EQ(off, 0);
    }
  }
}

}  // namespace
