/*
 * Checks the 4096-point transform and its window against results known in closed form. Each
 * transform test builds the tables with stft_tables_init, fills a spectrum's two arrays and lets
 * the transform overwrite them in place, then compares every bin or sample. The inverse does not
 * scale, so a round trip returns the input times 4096.
 */
#include "stemcut/stft.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct spectrum {
  // Both parts start as zeros, so a test that fills only re transforms a real signal.
  std::vector<float> re = std::vector<float>(kFftSize), im = std::vector<float>(kFftSize);
};

TEST(Fft, ImpulseGivesAllOnes) {
  stft_tables_init();
  spectrum s;
  s.re[0] = 1;
  fft4096_forward(s.re.data(), s.im.data());
  for (int k = 0; k < kFftSize; k++) {
    ASSERT_FLOAT_EQ(s.re[k], 1) << k;
    ASSERT_FLOAT_EQ(s.im[k], 0) << k;
  }
}

// Bin 1 and bin 3 both ways: a cosine lands in k and 4096 - k; a sine also tells the
// forward sign convention (X[k] = -i N/2) from the inverse one.
TEST(Fft, SinusoidsLandInTheirBins) {
  stft_tables_init();
  for (int bin : {1, 3}) {
    spectrum c, s;
    for (int n = 0; n < kFftSize; n++) {
      c.re[n] = static_cast<float>(std::cos(2 * M_PI * bin * n / kFftSize));
      s.re[n] = static_cast<float>(std::sin(2 * M_PI * bin * n / kFftSize));
    }
    fft4096_forward(c.re.data(), c.im.data());
    fft4096_forward(s.re.data(), s.im.data());
    for (int k = 0; k < kFftSize; k++) {
      const bool hit = k == bin || k == kFftSize - bin;
      // A unit cosine splits evenly between its two bins, 4096 / 2 = 2048 in each.
      ASSERT_NEAR(c.re[k], hit ? 2048 : 0, 2e-3) << bin << " " << k;
      ASSERT_NEAR(c.im[k], 0, 2e-3) << bin << " " << k;
      ASSERT_NEAR(s.re[k], 0, 2e-3) << bin << " " << k;
      ASSERT_NEAR(s.im[k], k == bin ? -2048 : k == kFftSize - bin ? 2048 : 0, 2e-3) << k;
    }
  }
}

TEST(Fft, InverseOfForwardIs4096TimesInput) {
  stft_tables_init();
  spectrum s, original;
  uint32_t state = 1;
  for (int n = 0; n < kFftSize; n++) {
    state = state * 1664525u + 1013904223u;
    // The top 24 bits fit a float exactly; 0 to 2^24 - 1 over 2^23, less 1, gives values from -1
    // up to just under 1.
    s.re[n] = original.re[n] = static_cast<float>(state >> 8) / (1 << 23) - 1;
    state = state * 1664525u + 1013904223u;
    s.im[n] = original.im[n] = static_cast<float>(state >> 8) / (1 << 23) - 1;
  }
  fft4096_forward(s.re.data(), s.im.data());
  fft4096_inverse(s.re.data(), s.im.data());
  for (int n = 0; n < kFftSize; n++) {
    ASSERT_NEAR(s.re[n], 4096 * original.re[n], 0.05) << n;
    ASSERT_NEAR(s.im[n], 4096 * original.im[n], 0.05) << n;
  }
}

TEST(Fft, WindowIsPeriodicHann) {
  stft_tables_init();
  stft_tables_init();  // a second call changes nothing
  const float* w = stft_window();
  EXPECT_EQ(w[0], 0.0f);
  EXPECT_FLOAT_EQ(w[2048], 1.0f);
  double sum = 0, squares = 0;
  for (int n = 0; n < kFftSize; n++) {
    // w[0] has no mirror: its partner would be w[4096], past the end.
    if (n > 0) {
      ASSERT_NEAR(w[n], w[kFftSize - n], 1e-6) << n;
    }
    sum += w[n];
    squares += w[n] * w[n];
  }
  EXPECT_NEAR(sum, 2048, 1e-3);
  EXPECT_NEAR(squares, 1536, 1e-3);
}

}  // namespace
